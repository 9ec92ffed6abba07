#pragma once

// Moved to the test library; kept while tests outside this folder still include it here.
#include "testlib/Pty.h"

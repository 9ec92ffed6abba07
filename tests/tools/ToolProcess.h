#pragma once

#include "testlib/TestSupport.h"

// A support tool of this build, run to the end.
using ToolRun = testlib::ProgramRun;

inline QString toolPath(const QString &name)
{
    return qEnvironmentVariable("KORVO_BINARY_DIR") + QStringLiteral("/tools/") + name + u'/' + name;
}

inline ToolRun runTool(const QString &name, const QStringList &args, const QByteArray &input = {},
                       int timeoutMs = 20000)
{
    return testlib::runProgram(toolPath(name), args, input, timeoutMs);
}

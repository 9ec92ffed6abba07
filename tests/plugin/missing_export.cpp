// A plug-in that lacks two of the three entry points, for the host stand-in's error path.
extern "C" __attribute__((visibility("default"))) void DBSync(void *, void *, void *) {}

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A support tool of this build, run to the end.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString toolPath(const QString &name)
{
    return qEnvironmentVariable("KORVO_BINARY_DIR") + QStringLiteral("/tools/") + name + u'/' + name;
}

inline ToolRun runTool(const QString &name, const QStringList &args, const QByteArray &input = {},
                       int timeoutMs = 20000)
{
    QProcess p;
    p.start(toolPath(name), args);
    ToolRun r;
    if (!p.waitForStarted(timeoutMs))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

/*
 * Gives tests a scratch folder, a folder for artefacts and a way to run a program with its output
 * captured.
 */
#include "TestSupport.h"

#include <QDir>
#include <QProcess>

namespace testlib {

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/korvo-test-XXXXXX")) {}

QString artefactDir()
{
    QString base = qEnvironmentVariable("KORVO_BINARY_DIR");
    if (base.isEmpty())
        base = QDir::currentPath();
    const QString dir = base + QStringLiteral("/artefacts");
    QDir().mkpath(dir);
    return dir;
}

ProgramRun runProgram(const QString &program, const QStringList &args, const QByteArray &input, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForStarted(timeoutMs))
        return r;
    if (!input.isEmpty())
        p.write(input);
    // Sends end of file; a program reading standard input would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to end, so the QProcess is not destroyed while it runs.
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace testlib

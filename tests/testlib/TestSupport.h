#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testlib {

// A fresh folder for one test's files; removed afterwards.
class TempFolder {
public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Where tests may leave screenshots and other artefacts for people to look at.
QString artefactDir();

// A program run to the end: exit code (-1 when it did not start or timed out, then `err` says
// "timed out"; -2 when it crashed) and what it printed.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};
ProgramRun runProgram(const QString &program, const QStringList &args, const QByteArray &input = {},
                      int timeoutMs = 20000);

} // namespace testlib

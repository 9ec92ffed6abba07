#pragma once

#include <QString>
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

} // namespace testlib

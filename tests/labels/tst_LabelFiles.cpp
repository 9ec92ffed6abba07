/*
 * Checks where a label may be written and which rights the files and folders get. One test follows
 * core::privateTempDir() as it creates its folder in a shared directory and refuses a replaced
 * one. The others send text through labels::writeToPort() or EnviarTextoImpressora() and look at
 * modes, links and contents afterwards. initTestCase() has to set the environment before the first
 * call for the private folder, because that folder is chosen once per process.
 */
#include "labels/PrinterOutput.h"
#include "labels/U_EtiquetaZPL.h"
#include "testlib/TestSupport.h"

#include "TestText.h"

#include "core/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Uses lstat, so a symbolic link is reported as a link and not as its target. The value holds file
// type and permissions together; a failed call gives -1, which equals none of the expected modes.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : mode_t(-1);
}

} // namespace

// Files a label run creates or writes: nothing may be redirected or read by someone else.
class tst_LabelFiles : public QObject
{
    Q_OBJECT
    testlib::TempFolder tmp;
    // Plays the shared temporary directory, while tmp holds the ports and link targets.
    testlib::TempFolder sharedTmp;

private slots:
    void initTestCase()
    {
        // The fallback of the private folder: a shared folder where anyone may plant names.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(sharedTmp.path()));
    }

    void privateFolderFallbackIsMadeByMkdtemp()
    {
        // A name someone could guess is taken in advance: it must not matter.
        const QString guessed = sharedTmp.file(QStringLiteral("korvo-%1").arg(getuid()));
        // The name is the prefix plus the user id, so anyone could work it out beforehand.
        QVERIFY(QFile::link(tmp.path(), guessed));
        const QString dir = core::privateTempDir();
        QCOMPARE(QFileInfo(dir).absolutePath(), QFileInfo(sharedTmp.path()).absoluteFilePath());
        QVERIFY2(QFileInfo(dir).fileName().startsWith(QLatin1String("korvo-")), qPrintable(dir));
        QVERIFY(dir != guessed);
        // Compares type and permissions at once: a real directory, open to its owner only.
        QCOMPARE(modeOf(dir), mode_t(S_IFDIR | 0700));
        QCOMPARE(core::privateTempDir(), dir); // one folder for the process

        // Swapped for a link meanwhile: refused rather than followed.
        QVERIFY(QDir().rmdir(dir));
        // The process still remembers this path, so the next call has to notice that a link now
        // stands there.
        QVERIFY(QFile::link(tmp.path(), dir));
        const QString erro = raised([] { core::privateTempDir(); });
        QVERIFY2(erro.contains(QStringLiteral("não é segura")), qPrintable(erro));
        QVERIFY(QFile::remove(dir));
        // Puts the folder back with mode 0700, as later calls in this process get the same path.
        QVERIFY(QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    void newLabelFileIsPrivate()
    {
        const QString port = tmp.file(QStringLiteral("nova.prn"));
        // With the mask cleared, a file created with 0666 would show up as 0666. The 0600 below
        // can then come only from writeToPort(). The old mask is restored before any check can
        // leave the function.
        const mode_t old = ::umask(0);
        labels::writeToPort(port, "^XA^XZ");
        ::umask(old);
        QCOMPARE(modeOf(port), mode_t(S_IFREG | 0600));
        QCOMPARE(readFile(port), QByteArray("^XA^XZ"));
    }

    void symlinkToAFileIsRefused()
    {
        const QString victim = tmp.file(QStringLiteral("alheio.txt"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("conteúdo de outra pessoa");
        v.close();
        const QString port = tmp.file(QStringLiteral("lpt-link"));
        QVERIFY(QFile::link(victim, port));
        const QString erro = raised([&] { EnviarTextoImpressora(QStringLiteral("^XA^XZ"), port); });
        QCOMPARE(erro, QStringLiteral(
                           "O destino da etiqueta %1 é um link simbólico para um arquivo e foi recusado.")
                           .arg(port));
        // The link must be refused before the target is opened for truncation, or this content
        // would be gone.
        QCOMPARE(readFile(victim), QByteArray("conteúdo de outra pessoa"));
        // A dangling link would otherwise create its target.
        const QString dangling = tmp.file(QStringLiteral("dangling"));
        QVERIFY(QFile::link(tmp.file(QStringLiteral("criado-pelo-link")), dangling));
        QVERIFY(
            raised([&] { labels::writeToPort(dangling, "x"); }).contains(QStringLiteral("link simbólico")));
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("criado-pelo-link"))));
    }

    void symlinkToADeviceIsFollowed()
    {
        // Ports are often reached by a stable link (serial/by-id); a character device it is.
        const QString port = tmp.file(QStringLiteral("by-id-null"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), port));
        // Must succeed without an error, since here the link leads to a character device and not
        // to a file.
        labels::writeToPort(port, "^XA^XZ");
        QCOMPARE(modeOf(QStringLiteral("/dev/null")) & S_IFMT, mode_t(S_IFCHR));
    }

    void relativeDestinationIsRefused_data()
    {
        QTest::addColumn<QString>("porta");
        QTest::newRow("bare name") << "etiqueta.prn";
        QTest::newRow("dot path") << "./lpt1";
        QTest::newRow("lower-case tsprn is a relative file name") << "tsprn";
    }
    void relativeDestinationIsRefused()
    {
        QFETCH(QString, porta);
        const QString cwd = QDir::currentPath();
        // A relative name that was wrongly accepted would create its file in tmp, where the last
        // check looks for it. The old directory is restored before the checks, because a failing
        // QVERIFY returns at once.
        QDir::setCurrent(tmp.path());
        const QString erro = raised([&] { EnviarTextoImpressora(QStringLiteral("^XA^XZ"), porta); });
        QDir::setCurrent(cwd);
        QVERIFY2(erro.contains(QStringLiteral("não é um caminho absoluto")), qPrintable(erro));
        QVERIFY(!QFile::exists(tmp.file(porta)));
    }
};

QTEST_GUILESS_MAIN(tst_LabelFiles)
#include "tst_LabelFiles.moc"

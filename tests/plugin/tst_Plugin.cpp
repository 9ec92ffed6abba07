#include "ElfSymbols.h"
#include "korvo_pesagem.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <dlfcn.h>

class tst_Plugin : public QObject {
    Q_OBJECT
    const QString plugin = QStringLiteral(KORVO_PLUGIN_FILE);

private slots:
    void exportsExactlyTheThreeEntryPoints()
    {
        const QSet<QString> symbols = testlib::definedDynamicSymbols(plugin);
        QCOMPARE(symbols, (QSet<QString>{QStringLiteral("DBSync"), QStringLiteral("Ex_F_PesagemAbateNovo"),
                                         QStringLiteral("LibExit")}));
    }

    void makesItsOwnApplicationInAProcessWithoutOne()
    {
        QProcess p;
        p.start(QStringLiteral(KORVO_LOADER_FILE), {plugin});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("ok"));
    }

    void usesTheHostsApplicationAndFreesItsWindows()
    {
        QCoreApplication *hostApp = QCoreApplication::instance();
        const auto before = QApplication::topLevelWidgets().size();

        void *lib = dlopen(plugin.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(lib, dlerror());
        QCOMPARE(QCoreApplication::instance(), hostApp);
        // The error dialog exists from load time on.
        QVERIFY(QApplication::topLevelWidgets().size() > before);

        auto libExit = reinterpret_cast<LibExitFn>(dlsym(lib, "LibExit"));
        QVERIFY(libExit);
        libExit();
        QCOMPARE(dlclose(lib), 0);
        QCOMPARE(QCoreApplication::instance(), hostApp);
        QCOMPARE(QApplication::topLevelWidgets().size(), before);
    }
};

QTEST_MAIN(tst_Plugin)
#include "tst_Plugin.moc"

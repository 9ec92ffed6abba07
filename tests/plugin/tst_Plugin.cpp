#include "ElfSymbols.h"
#include "korvo_pesagem.h"

#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/Fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QTest>

#include <dlfcn.h>

class tst_Plugin : public QObject {
    Q_OBJECT
    const QString plugin = QStringLiteral(KORVO_PLUGIN_FILE);

private slots:
    // The host's own session has the host database's routines (its hand-off rows ask it for the
    // session's id), as a real host's does.
    void initTestCase() { db::sqlite::installOracleDialect(); }

    void exportsExactlyTheThreeEntryPoints()
    {
        const QSet<QString> symbols = testlib::definedDynamicSymbols(plugin);
        QCOMPARE(symbols, (QSet<QString>{QStringLiteral("DBSync"), QStringLiteral("Ex_F_PesagemAbateNovo"),
                                         QStringLiteral("LibExit")}));
    }

    void makesItsOwnApplicationInAProcessWithoutOne_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("unloaded") << QStringList{};
        QTest::newRow("process ends with it loaded") << QStringList{QStringLiteral("--exit-loaded")};
    }
    void makesItsOwnApplicationInAProcessWithoutOne()
    {
        QFETCH(QStringList, extra);
        QProcess p;
        p.start(QStringLiteral(KORVO_LOADER_FILE), QStringList{plugin} + extra);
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

    void handOffAndStationThroughTheExports()
    {
        auto f = std::make_unique<hostdb::Fixture>();
        f->addCompany();
        f->addSessionRow(QStringLiteral("LANGUAGE"), QStringLiteral("2"), 1);
        f->addSessionRow(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"), 2);
        void *lib = dlopen(plugin.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(lib, dlerror());
        auto dbSync = reinterpret_cast<DBSyncFn>(dlsym(lib, "DBSync"));
        auto open = reinterpret_cast<Ex_F_PesagemAbateNovoFn>(dlsym(lib, "Ex_F_PesagemAbateNovo"));
        auto libExit = reinterpret_cast<LibExitFn>(dlsym(lib, "LibExit"));
        QVERIFY(dbSync && open && libExit);

        dbSync(nullptr, f->handle(), nullptr);
        QCOMPARE(f->count(QStringLiteral("KORVO.KORVO_SESSION")), 0);

        // Whatever the plug-in shows is read and closed.
        QStringList shown;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown << box->text();
                box->close();
            } else if (QWidget *w = QApplication::activeModalWidget()) {
                shown << w->windowTitle();
                w->close();
            }
        });
        closer.start(20);
        open(nullptr, true);
        closer.stop();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QLatin1String("Pesagem Abate"))
                     || shown.first().contains(QStringLiteral("não está disponível")),
                 qPrintable(shown.first()));

        libExit();
        // The plug-in's engine code is registered on the handle: close it before unloading.
        f.reset();
        QCOMPARE(dlclose(lib), 0);
    }
};

QTEST_MAIN(tst_Plugin)
#include "tst_Plugin.moc"

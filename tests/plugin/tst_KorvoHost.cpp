#include "testlib/Engines.h"
#include "testlib/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>


namespace {
using Run = testlib::ProgramRun;

Run korvoHost(const QStringList &args)
{
    return testlib::runProgram(QStringLiteral(KORVO_HOST_FILE), args, {}, 60000);
}

// Hand-off rows left on the database, whichever session wrote them.
int sessionRows(const QString &target)
{
    const auto c = db::openConnection(target);
    return static_cast<int>(c->executeRaw(dbtest::perEngine(QStringLiteral("SELECT COUNT(*) FROM \"KORVO.KORVO_SESSION_DADOS\""),
                                                            QStringLiteral("SELECT COUNT(*) FROM korvo.korvo_session_dados")),
                                          {})
                                .rows.value(0)
                                .value(0)
                                .toLongLong());
}
} // namespace

class tst_KorvoHost : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

private slots:
    void runsTwiceOnAFreshDatabase()
    {
        // A missing file, or an empty database of the server: the first run makes the demo plant.
        const dbtest::ScratchDatabase plant;
        QVERIFY2(plant.isValid(), qPrintable(plant.errorString()));
        const QString db = plant.target(QStringLiteral("plant.db"));
        const QStringList args{QStringLiteral("--database"), db, QStringLiteral("--close-after"), QStringLiteral("200"),
                               QStringLiteral("--station"), QStringLiteral("balanca-07"), QStringLiteral("--language"),
                               QStringLiteral("3")};
        for (int run = 1; run <= 2; ++run) {
            const Run r = korvoHost(args);
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QVERIFY(r.out.contains(QLatin1String("station session ended")));
            QCOMPARE(r.out.contains(QLatin1String("creating")), run == 1);
            // The plug-in took the hand-off rows.
            QCOMPARE(sessionRows(db), 0);
        }
    }

    // Without --plugin-file the plug-in is the one beside the program (the build tree), else the
    // one in the library folder of an installation, which --help names relative to the program.
    void findsThePlugin_data()
    {
        QTest::addColumn<QString>("beside");    // what lies beside the program: "plug-in", "broken" or ""
        QTest::addColumn<QString>("installed"); // the same in the installation's library folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("beside") << "plug-in" << "" << 0 << "station session ended";
        QTest::newRow("installed") << "" << "plug-in" << 0 << "station session ended";
        QTest::newRow("beside comes first") << "plug-in" << "broken" << 0 << "station session ended";
        QTest::newRow("installed, broken") << "" << "broken" << 5 << "does not export";
        QTest::newRow("nowhere") << "" << "" << 4 << "plug-in not found";
    }
    void findsThePlugin()
    {
        QFETCH(QString, beside);
        QFETCH(QString, installed);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const Run help = korvoHost({QStringLiteral("--help")});
        static const QRegularExpression libraryFolder(
            QStringLiteral(R"(beside\s+this\s+program,\s+else\s+in\s+(\S+)\))"));
        const auto named = libraryFolder.match(help.out);
        QVERIFY2(named.hasMatch(), qPrintable(help.out));

        const testlib::TempFolder prefix;
        const QDir bin(prefix.file(QStringLiteral("bin")));
        const QDir lib(QDir::cleanPath(bin.filePath(named.captured(1))));
        QVERIFY(QDir().mkpath(bin.path()) && QDir().mkpath(lib.path()));
        QVERIFY(QFile::copy(QStringLiteral(KORVO_HOST_FILE), bin.filePath(QStringLiteral("korvo-host"))));
        const QString built =
            QFileInfo(QStringLiteral(KORVO_HOST_FILE)).dir().filePath(QStringLiteral("libkorvo_pesagem.so"));
        const QString broken = QStringLiteral(KORVO_MISSING_EXPORT_FILE);
        for (const auto &[what, folder] : {std::pair{beside, bin}, std::pair{installed, lib}})
            if (!what.isEmpty())
                QVERIFY(QFile::copy(what == QLatin1String("plug-in") ? built : broken,
                                    folder.filePath(QStringLiteral("libkorvo_pesagem.so"))));

        const dbtest::ScratchDatabase plant;
        QVERIFY2(plant.isValid(), qPrintable(plant.errorString()));
        const QStringList args{QStringLiteral("--database"), plant.target(QStringLiteral("plant.db")),
                               QStringLiteral("--close-after"), QStringLiteral("200")};
        const Run r = testlib::runProgram(bin.filePath(QStringLiteral("korvo-host")), args, {}, 60000);
        QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
        QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
    }

    // A server that cannot serve the station is said on one line, and nothing secret in it.
    void serverRefusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        if (!dbtest::onServer())
            return;
        const QString server = testlib::PrivatePostgres::sharedConninfo();
        QTest::newRow("server down") << QStringLiteral("host=%1 dbname=x").arg(tmp.file(QStringLiteral("no-server")))
                                     << QStringLiteral("Is the server running");
        QTest::newRow("unknown account") << server + QStringLiteral(" user=ninguem dbname=postgres")
                                         << QStringLiteral("role \"ninguem\" does not exist");
        QTest::newRow("password in the target") << server + QStringLiteral(" dbname=postgres password=s3gr3d0")
                                                << QStringLiteral("~/.pgpass");
        QTest::newRow("password in a URI") << QStringLiteral("postgresql://korvo:s3gr3d0@localhost/postgres")
                                           << QStringLiteral("~/.pgpass");
    }
    void serverRefusals()
    {
        if (!dbtest::onServer())
            QSKIP("a server's refusals");
        QFETCH(QString, target);
        QFETCH(QString, message);
        const Run r = korvoHost({QStringLiteral("--database"), target, QStringLiteral("--close-after"), QStringLiteral("200")});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(!(r.out + r.err).contains(QLatin1String("s3gr3d0")), qPrintable(r.err));
    }

    // A database of its own that is not the host's is never filled with a demo plant.
    void serverDatabaseWithoutHostSchema()
    {
        if (!dbtest::onServer())
            QSKIP("a server's databases");
        const dbtest::ScratchDatabase other;
        QVERIFY2(other.isValid(), qPrintable(other.errorString()));
        db::openConnection(other.target())->executeScript(QStringLiteral("CREATE TABLE estoque (id integer)"));
        const Run r = korvoHost({QStringLiteral("--database"), other.target(), QStringLiteral("--close-after"),
                                 QStringLiteral("200")});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QLatin1String("has no host schema")), qPrintable(r.err));
        QCOMPARE(db::openConnection(other.target())
                     ->executeRaw(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'korvo%'"), {})
                     .rows.value(0)
                     .value(0)
                     .toLongLong(),
                 0);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString db = tmp.file(QStringLiteral("f.db"));
        QTest::newRow("plug-in missing") << QStringList{QStringLiteral("--database"), db, QStringLiteral("--plugin-file"),
                                                        tmp.file(QStringLiteral("nothing.so"))}
                                         << 4 << QStringLiteral("plug-in not found");
        QTest::newRow("not a library") << QStringList{QStringLiteral("--database"), db, QStringLiteral("--plugin-file"),
                                                      QStringLiteral(KORVO_HOST_FILE)}
                                       << 4 << QStringLiteral("cannot load the plug-in");
        QTest::newRow("export missing") << QStringList{QStringLiteral("--database"), db, QStringLiteral("--plugin-file"),
                                                       QStringLiteral(KORVO_MISSING_EXPORT_FILE)}
                                        << 5 << QStringLiteral("does not export Ex_F_PesagemAbateNovo");
        QTest::newRow("language not a number")
            << QStringList{QStringLiteral("--database"), db, QStringLiteral("--language"), QStringLiteral("pt")} << 2
            << QStringLiteral("--language needs a whole number");
        QTest::newRow("lookup of an unknown kind")
            << QStringList{QStringLiteral("--database"), db, QStringLiteral("--lookup"), QStringLiteral("9"),
                           QStringLiteral("SELECT 1 X FROM DUAL")}
            << 6 << QStringLiteral("lookup failed");
        QTest::newRow("lookup without its statement")
            << QStringList{QStringLiteral("--database"), db, QStringLiteral("--lookup"), QStringLiteral("5")} << 2
            << QStringLiteral("--lookup needs the SELECT");
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = korvoHost(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // With no display at all the options are still read: --help and a bad option answer as
    // usual, and a run that needs windows ends with one line instead of Qt's abort.
    void withoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--plugin-file <file>")
                              << QString();
        QTest::newRow("help names server databases")
            << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--database <file|uri|conninfo>") << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 1 << QString()
                                        << QStringLiteral("Unknown option 'bogus'");
        QTest::newRow("value missing") << QStringList{QStringLiteral("--language")} << 1 << QString()
                                       << QStringLiteral("Missing value after '--language'");
        QTest::newRow("value not a number") << QStringList{QStringLiteral("--language"), QStringLiteral("pt")} << 2
                                            << QString() << QStringLiteral("--language needs a whole number");
        QTest::newRow("a station run") << QStringList{QStringLiteral("--database"), tmp.file(QStringLiteral("nd.db"))}
                                       << 9 << QString() << QStringLiteral("no display");
    }
    void withoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        struct NoDisplay {
            QList<QPair<const char *, QByteArray>> saved;
            NoDisplay()
            {
                for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
                    saved.append({name, qgetenv(name)});
                    qunsetenv(name);
                }
            }
            ~NoDisplay()
            {
                for (const auto &[name, value] : saved)
                    if (!value.isNull())
                        qputenv(name, value);
            }
        } noDisplay;
        const Run r = korvoHost(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        if (err.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        } else {
            QVERIFY2(r.err.contains(err), qPrintable(r.err));
            QCOMPARE(r.err.trimmed().count(u'\n'), 0);
        }
        QVERIFY(!QFile::exists(tmp.file(QStringLiteral("nd.db")))); // nothing was started
    }

    void lookupClosedWithoutChoice()
    {
        const Run r = korvoHost({QStringLiteral("--database"), tmp.file(QStringLiteral("l.db")), QStringLiteral("--close-after"),
                                 QStringLiteral("300"), QStringLiteral("--lookup"), QStringLiteral("5"),
                                 QStringLiteral("SELECT CODIGO_EMPRESA, RAZAO_SOCIAL FROM KORVO_FIS.EMPRESA")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.trimmed().endsWith(QLatin1String("NULL")), qPrintable(r.out));
    }

    void unreadableDatabase()
    {
        const QString db = tmp.file(QStringLiteral("garbage.db"));
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        const Run r = korvoHost({QStringLiteral("--database"), db});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QLatin1String("host database")), qPrintable(r.err));
    }

    void handOffFailureReportsAndKeepsTheRows()
    {
        const dbtest::ScratchDatabase plant;
        QVERIFY2(plant.isValid(), qPrintable(plant.errorString()));
        const QString db = plant.target(QStringLiteral("locked.db"));
        QCOMPARE(korvoHost({QStringLiteral("--database"), db, QStringLiteral("--close-after"), QStringLiteral("200")}).exitCode, 0);
        dbtest::addFailure(*db::openConnection(db), QStringLiteral("keep"), QStringLiteral("BEFORE DELETE"),
                           dbtest::perEngine(QStringLiteral("KORVO.KORVO_SESSION_DADOS"), QStringLiteral("korvo.korvo_session_dados")),
                           QStringLiteral("delete refused"));
        const Run r = korvoHost({QStringLiteral("--database"), db, QStringLiteral("--close-after"), QStringLiteral("200")});
        QCOMPARE(r.exitCode, 6);
        QVERIFY2(r.err.contains(QLatin1String("DBSync failed")) && r.err.contains(QLatin1String("delete refused")),
                 qPrintable(r.err));
        QCOMPARE(sessionRows(db), 6);
    }
};

QTEST_GUILESS_MAIN(tst_KorvoHost)
#include "tst_KorvoHost.moc"

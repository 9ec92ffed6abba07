#include "testlib/TestSupport.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

namespace {
using Run = testlib::ProgramRun;

Run korvoHost(const QStringList &args)
{
    return testlib::runProgram(QStringLiteral(KORVO_HOST_FILE), args, {}, 60000);
}

int sessionRows(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"KORVO.KORVO_SESSION\"", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

bool exec(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
} // namespace

class tst_KorvoHost : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

private slots:
    void runsTwiceOnAFreshDatabase()
    {
        const QString db = tmp.file(QStringLiteral("plant.db"));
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
        const QString db = tmp.file(QStringLiteral("locked.db"));
        QCOMPARE(korvoHost({QStringLiteral("--database"), db, QStringLiteral("--close-after"), QStringLiteral("200")}).exitCode, 0);
        QVERIFY(exec(db, "CREATE TRIGGER keep BEFORE DELETE ON \"KORVO.KORVO_SESSION\" "
                         "BEGIN SELECT RAISE(ABORT, 'delete refused'); END"));
        const Run r = korvoHost({QStringLiteral("--database"), db, QStringLiteral("--close-after"), QStringLiteral("200")});
        QCOMPARE(r.exitCode, 6);
        QVERIFY2(r.err.contains(QLatin1String("DBSync failed")) && r.err.contains(QLatin1String("delete refused")),
                 qPrintable(r.err));
        QCOMPARE(sessionRows(db), 5);
    }
};

QTEST_GUILESS_MAIN(tst_KorvoHost)
#include "tst_KorvoHost.moc"

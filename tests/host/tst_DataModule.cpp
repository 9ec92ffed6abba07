/*
 * Exercises how TDataModule_Library gets its parameters, language, company and grid texts: from
 * marked session rows in the database, from defaults, from a settings file and from a translation
 * file beside the executable. Tests that need a database build a hostdb::Fixture first and the
 * data module after it, then either hand the fixture's handle over or let the module open a
 * connection of its own. The routine installer and the dialect are set once in initTestCase,
 * before the first fixture. ScopedSettings passes its file on through an environment variable, so
 * it must exist before the code that reads the settings runs. Functions ending in _data supply the
 * rows for the test of the same name.
 */
#include "core/Erro.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "host/U_Datamodule_Library.h"
#include "host/U_FuncoesGerais.h"
#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"
#include "testlib/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// One row for the session table: order goes into N_VALUE, and a null value is stored as SQL NULL
// rather than as empty text.
struct SessionRow {
    QString name;
    QString value;
    int order;
};
using SessionRows = QList<SessionRow>;

// Points the installation settings at a file of the test's own.
class ScopedSettings {
public:
    // The password goes into the file as given, so a null or empty one leaves the key present with
    // nothing after the equals sign.
    explicit ScopedSettings(const QString &rolePassword)
    {
        const QString file = dir_.file(QStringLiteral("korvo_pesagem.ini"));
        QFile f(file);
        // qFatal ends the program here; a QVERIFY would just return from the constructor and let
        // the test go on without its file.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the settings file");
        f.write("[Database]\nRolePassword=" + rolePassword.toUtf8() + "\n");
        f.close();
        // The settings loader refuses a file that group or others can read, which is what a usual
        // umask would leave.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The variable belongs to the whole process, so two of these objects alive together would
        // overwrite each other's path.
        qputenv("KORVO_SETTINGS", file.toUtf8());
    }
    // The destructor body runs before dir_ is destroyed, so the variable is gone before the folder
    // object it points into. It is removed, not put back to an earlier value.
    ~ScopedSettings() { qunsetenv("KORVO_SETTINGS"); }

private:
    testlib::TempFolder dir_;
};
} // namespace

// Lets a QTest column carry the list. The macro specialises a Qt template and therefore has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(SessionRows)

class tst_DataModule : public QObject {
    Q_OBJECT

    QString translationFile() const
    {
        // The data module finds the file by itself in this folder, so the tests must write to
        // exactly this path.
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("traducaodevexpress.ini"));
    }

private slots:
    void initTestCase()
    {
        db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
        db::sqlite::installOracleDialect();
        // A file left by an interrupted run would otherwise give its texts to the data modules
        // built in these tests.
        QFile::remove(translationFile());
    }

    void handOff_data()
    {
        // params is the expected list with the marker cut off the names, in ascending N_VALUE. A
        // language that is absent or unusable is expected as 1, and an absent company as a null
        // string.
        QTest::addColumn<SessionRows>("rows");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("company");

        QTest::newRow("no rows") << SessionRows{} << QStringList{} << 1 << QString();
        // The company row is inserted second but has N_VALUE 1, so it comes before the language
        // row with N_VALUE 2.
        QTest::newRow("taken in n_value order")
            << SessionRows{{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 2},
                           {QStringLiteral("*BDE*DEFAULT COMPANY"), QStringLiteral("7"), 1}}
            << QStringList{QStringLiteral("DEFAULT COMPANY=7"), QStringLiteral("LANGUAGE=3")} << 3
            << QStringLiteral("7");
        // The list keeps both lines, while the language is looked up by name and takes the earlier
        // one: 2, not 3.
        QTest::newRow("duplicate keys: both kept, first wins")
            << SessionRows{{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 1},
                           {QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 2}}
            << QStringList{QStringLiteral("LANGUAGE=2"), QStringLiteral("LANGUAGE=3")} << 2 << QString();
        QTest::newRow("value with equals signs")
            << SessionRows{{QStringLiteral("*BDE*PASSWORD"), QStringLiteral("a=b=c"), 1}}
            << QStringList{QStringLiteral("PASSWORD=a=b=c")} << 1 << QString();
        // The marker is removed wherever it occurs in the name, not just at the front: *BDE*X*BDE*
        // leaves X.
        QTest::newRow("marker twice")
            << SessionRows{{QStringLiteral("*BDE*X*BDE*"), QStringLiteral("1"), 1}}
            << QStringList{QStringLiteral("X=1")} << 1 << QString();
        // A NULL value does not drop the row; it gives the name and the equals sign with nothing
        // behind.
        QTest::newRow("null value")
            << SessionRows{{QStringLiteral("*BDE*SCHEMA CACHE DIR"), QString(), 1}}
            << QStringList{QStringLiteral("SCHEMA CACHE DIR=")} << 1 << QString();
        // Here and in the next row the list keeps the text as delivered, abc or 4, and just the
        // active language falls back to 1.
        QTest::newRow("language not a number")
            << SessionRows{{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("abc"), 1}}
            << QStringList{QStringLiteral("LANGUAGE=abc")} << 1 << QString();
        QTest::newRow("language out of range")
            << SessionRows{{QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("4"), 1}}
            << QStringList{QStringLiteral("LANGUAGE=4")} << 1 << QString();
        // Oracle's LIKE is case-sensitive and "*" is literal: these are not hand-off rows.
        QTest::newRow("other rows left alone")
            << SessionRows{{QStringLiteral("*bde*LANGUAGE"), QStringLiteral("3"), 1},
                           {QStringLiteral("XBDE*LANGUAGE"), QStringLiteral("3"), 2},
                           {QStringLiteral("USUARIO"), QStringLiteral("ana"), 3},
                           {QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 4}}
            << QStringList{QStringLiteral("LANGUAGE=2")} << 2 << QString();
    }
    void handOff()
    {
        QFETCH(SessionRows, rows);
        QFETCH(QStringList, params);
        QFETCH(int, language);
        QFETCH(QString, company);

        hostdb::Fixture f;
        for (const auto &r : rows) {
            // The name is inserted exactly as the data row gives it, so a row can also lack the
            // marker or have it in the wrong case.
            f.connection().executeRaw(QStringLiteral("INSERT INTO \"KORVO.KORVO_SESSION\" (NAME, C_VALUE, N_VALUE) "
                                                     "VALUES (?1, ?2, ?3)"),
                                      {r.name, r.value.isNull() ? QVariant() : QVariant(r.value), r.order});
        }
        // Counted before the call, because the hand-off deletes the rows it takes. Three of the
        // four rows in the last data set lack the exact marker and must still be there afterwards.
        const qint64 others = f.count(QStringLiteral("KORVO.KORVO_SESSION"), QStringLiteral("NAME NOT LIKE '*BDE*%'"));

        // Declared after the fixture and so destroyed before it, while the connection whose handle
        // it was given still exists.
        TDataModule_Library dm;
        QCOMPARE(dm.siLangDispatcher_Main->activeLanguage(), 1);
        dm.siLangDispatcher_Main->setActiveLanguage(2); // a hand-off sets it whatever it was
        dm.handOff(f.handle());

        QCOMPARE(dm.Database1->params(), params);
        QCOMPARE(dm.siLangDispatcher_Main->activeLanguage(), language);
        QCOMPARE(dm.Database1->paramValue(QStringLiteral("DEFAULT COMPANY")), company);
        QCOMPARE(dm.Database1->attachedHandle(), f.handle());
        QCOMPARE(f.count(QStringLiteral("KORVO.KORVO_SESSION")), others);

        // A second hand-off without new rows empties the list.
        dm.handOff(f.handle());
        QVERIFY(dm.Database1->params().isEmpty());
        // The first call used up its rows, so this one finds none. The language goes back to 1
        // even where the first call had set 3, which shows that nothing is carried over from one
        // hand-off to the next.
        QCOMPARE(dm.siLangDispatcher_Main->activeLanguage(), 1);
    }

    void handOffFailureKeepsRowsAndParameters_data()
    {
        // repairSql undoes breakSql, so that the test can still read the rows once the failure is
        // over.
        QTest::addColumn<QString>("breakSql");
        QTest::addColumn<QString>("repairSql");
        // The rows' table renamed under the view (the legacy rename leaves the view pointing at
        // the old name): reading them fails.
        QTest::newRow("read fails")
            << QStringLiteral("PRAGMA legacy_alter_table=ON; "
                              "ALTER TABLE \"KORVO.KORVO_SESSION_DADOS\" RENAME TO \"KORVO.KORVO_SESSION_X\"")
            << QStringLiteral("ALTER TABLE \"KORVO.KORVO_SESSION_X\" RENAME TO \"KORVO.KORVO_SESSION_DADOS\"; "
                              "PRAGMA legacy_alter_table=OFF");
        // Here the rows can be read and the failure comes later, at their removal. The module must
        // not have adopted the new values by then.
        QTest::newRow("delete fails")
            << QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON \"KORVO.KORVO_SESSION_DADOS\" "
                              "BEGIN SELECT RAISE(ABORT, 'delete refused'); END")
            << QStringLiteral("DROP TRIGGER no_delete");
    }
    void handOffFailureKeepsRowsAndParameters()
    {
        QFETCH(QString, breakSql);
        QFETCH(QString, repairSql);
        hostdb::Fixture f;
        f.addSessionRow(QStringLiteral("LANGUAGE"), QStringLiteral("3"), 1);
        TDataModule_Library dm;
        const QStringList before = dm.Database1->params();
        // The defaults must not be empty, or the comparison after the failure could not tell a
        // kept list from a cleared one.
        QVERIFY(!before.isEmpty());

        f.connection().executeScript(breakSql);
        QVERIFY_THROWS_EXCEPTION(Erro, dm.handOff(f.handle()));
        QCOMPARE(dm.Database1->params(), before);
        // The handle stays attached although the hand-off failed; the parameters and the language
        // are what keep their old state, so the row's language 3 is not taken over.
        QCOMPARE(dm.Database1->attachedHandle(), f.handle());
        QCOMPARE(dm.siLangDispatcher_Main->activeLanguage(), 1);
        // The view cannot be read while its table is renamed, so the repair has to come before the
        // count. The count of 1 then shows that the row was not lost.
        f.connection().executeScript(repairSql);
        QCOMPARE(f.count(QStringLiteral("KORVO.KORVO_SESSION")), 1);
    }

    void handOffWithoutHandleFails()
    {
        TDataModule_Library dm;
        QVERIFY_THROWS_EXCEPTION(Erro, dm.handOff(nullptr));
    }

    void defaultParametersBeforeHandOff()
    {
        ScopedSettings settings(QStringLiteral("ROLE123"));
        TDataModule_Library dm;
        QCOMPARE(dm.Database1->name(), QStringLiteral("Data_Base"));
        // The lookup ignores case: the lower-case spelling finds the object named Data_Base.
        QCOMPARE(db::Database::find(QStringLiteral("data_base")), dm.Database1);
        QCOMPARE(dm.Database1->paramValue(QStringLiteral("DEFAULT COMPANY")), QStringLiteral("1"));
        QCOMPARE(dm.Database1->paramValue(QStringLiteral("SQLPASSTHRU MODE")), QStringLiteral("SHARED AUTOCOMMIT"));
        QCOMPARE(dm.Database1->paramValue(QStringLiteral("BLOB SIZE")), QStringLiteral("8192"));
        // The role password is the installation's and goes nowhere near the parameter list.
        QVERIFY(!dm.Database1->params().join(u'\n').contains(QLatin1String("ROLE123")));
    }

    void afterConnectSetsTheCompany_data()
    {
        // Without a usable number the company becomes 1.
        QTest::addColumn<QString>("defaultCompany"); // null: key absent
        QTest::addColumn<int>("company");
        QTest::newRow("given") << QStringLiteral("7") << 7;
        QTest::newRow("absent") << QString() << 1;
        QTest::newRow("not a number") << QStringLiteral("abc") << 1;
    }
    void afterConnectSetsTheCompany()
    {
        QFETCH(QString, defaultCompany);
        QFETCH(int, company);
        ScopedSettings settings(QStringLiteral("K0RV0ROLE"));
        hostdb::Fixture f;
        TDataModule_Library dm;
        QString params = f.params();
        // The list set below replaces the module's defaults, which include a company line of their
        // own. For the absent case no such line is added, so the expected 1 has to come from the
        // set-up after connecting, not from the list.
        if (!defaultCompany.isNull())
            params += QStringLiteral("\r\nDEFAULT COMPANY=") + defaultCompany;
        dm.Database1->setParams(params);

        QCOMPARE(EmpresaAtual().toInt(), company); // connects by itself, then the set-up runs
        QVERIFY(dm.Database1->connected());
        // No handle was handed over: the module is using a connection it opened from the
        // parameters.
        QVERIFY(dm.Database1->attachedHandle() == nullptr);
    }

    void afterConnectFailureFailsTheOperation_data()
    {
        QTest::addColumn<QString>("rolePassword");
        QTest::newRow("not configured") << QString();
        // The blanks would carry the text beyond a single word in the statement it is put into, so
        // the set-up is expected to fail just as it does without a password.
        QTest::newRow("would change the statement") << QStringLiteral("ABC OR 1");
    }
    void afterConnectFailureFailsTheOperation()
    {
        QFETCH(QString, rolePassword);
        ScopedSettings settings(rolePassword);
        hostdb::Fixture f;
        TDataModule_Library dm;
        dm.Database1->setParams(f.params() + QStringLiteral("\r\nDEFAULT COMPANY=7"));

        try {
            // Called for its side effect: the first query opens the connection, which runs the
            // set-up that has to fail.
            EmpresaAtual();
            QFAIL("the connection's set-up did not fail");
        } catch (const Erro &e) {
            // Each string contains the empty string, so the search for the password makes sense
            // just when there is one. The message has to name the role without giving its password
            // away.
            QVERIFY(!rolePassword.isEmpty() ? !e.mensagem().contains(rolePassword) : true);
            QVERIFY(e.mensagem().contains(QLatin1String("KORVO_USER")));
        }
        // The connection stays open, without the settings that did not run.
        QVERIFY(dm.Database1->connected());
        // The connection is already open, so this call does not run the set-up again and does not
        // throw. The company 7 from the parameters was never set and reads as 0.
        QCOMPARE(EmpresaAtual().toInt(), 0);
    }

    void setEmpresa()
    {
        hostdb::Fixture f;
        TDataModule_Library dm;
        dm.handOff(f.handle());
        dm.SetEmpresa(12);
        // EmpresaAtual takes no argument and finds the database by itself, so getting 12 back
        // shows that it reads the same session the module wrote to.
        QCOMPARE(EmpresaAtual().toInt(), 12);
    }

    void gridTranslationFile_data()
    {
        // index is the zero-based position of the chosen section in the file. It is compared just
        // for rows with active true, so the -1 in the others is a filler.
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        const QString builtIn = QStringLiteral("<No data to display>");
        QTest::newRow("missing") << QByteArray() << false << -1 << builtIn;
        // One line without an equals sign makes the whole file unusable, although its section
        // header is good.
        QTest::newRow("malformed") << QByteArray("[Português]\nthis line has no equals sign\n") << false << -1
                                   << builtIn;
        QTest::newRow("no section") << QByteArray("GridNoDataInfoText=x\n") << false << -1 << builtIn;
        QTest::newRow("single entry used")
            << QByteArray("[Português]\nGridNoDataInfoText=<Nenhum registro>\n") << true << 0
            << QStringLiteral("<Nenhum registro>");
        // English is section 0, so the Portuguese one is 1. The text also covers a comment, a
        // blank line, mixed line ends and a value with an equals sign: the cut is at the first
        // one, and the carriage return is not part of the text.
        QTest::newRow("second entry selected")
            << QByteArray("; grid texts\n[English]\nGridNoDataInfoText=<None>\n\n[Português (Brasil)]\r\n"
                          "GridNoDataInfoText=<Sem dados = vazio>\r\n")
            << true << 1 << QStringLiteral("<Sem dados = vazio>");
        // The bytes EA, E3 and E1 are ê, ã and á in Windows-1252 and are not valid UTF-8 in these
        // places, so the reader has to fall back to the older encoding. Each escape is followed by
        // a character that is not a hex digit; otherwise the compiler would read that character as
        // part of the escape.
        QTest::newRow("Windows-1252 file")
            << QByteArray("[English]\nA=b\n[Portugu\xEAs]\nGridNoDataInfoText=<N\xE3o h\xE1 dados>\n") << true << 1
            << QStringLiteral("<Não há dados>");
        // The section is found and active, but lacks the key, so the caller's own text comes back.
        QTest::newRow("untranslated text") << QByteArray("[Português]\nOther=x\n") << true << 0 << builtIn;
    }
    void gridTranslationFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, active);
        QFETCH(int, index);
        QFETCH(QString, text);
        const QString file = translationFile();
        if (!content.isEmpty()) {
            // The inner scope closes the file, which flushes it to disk before the data module is
            // built and reads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        TDataModule_Library dm;
        // The module has read the file while being built, so it can go now. Removing it before the
        // checks matters because a failing QCOMPARE returns at once and would leave the file for
        // later tests.
        QFile::remove(file);
        QCOMPARE(dm.cxLocalizer.active(), active);
        if (active)
            QCOMPARE(dm.cxLocalizer.languageIndex(), index);
        QCOMPARE(dm.cxLocalizer.text(QStringLiteral("GridNoDataInfoText"), QStringLiteral("<No data to display>")),
                 text);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc file is included below, after
// the class definition it needs.
QTEST_MAIN(tst_DataModule)
#include "tst_DataModule.moc"

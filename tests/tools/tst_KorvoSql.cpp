/*
 * Runs korvo-sql as a process of its own and compares its exit code and output with the expected
 * text. The helper sql points the tool at a fixture's database, and the tests then look at the
 * rows through that same fixture. badInput and demoPlant call runTool directly, because they
 * choose the database file themselves or leave it out. Tests and rows that make sense for just one
 * kind of engine ask dbtest::onServer and skip themselves on the other.
 */
#include "ToolProcess.h"

#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/DemoPlant.h"
#include "hostdb/Fixture.h"
#include "testlib/Engines.h"
#include "testlib/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// An empty name, a missing file and a folder all give an empty digest. Comparing before and after
// therefore works for them too, and a file with readable content that appears in between shows as
// a difference.
QByteArray fileDigest(const QString &file)
{
    if (file.isEmpty())
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const QString kDestinos = QStringLiteral("KORVO_PEC.DESTINO_ABATE");

} // namespace

class tst_KorvoSql : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

    // The two prepends run in reverse: the target goes in first, then --db in front of it, giving
    // "--db <target> ...". With no further arguments the tool takes its statements from `input`.
    ToolRun sql(hostdb::Fixture &f, QStringList args, const QByteArray &input = {})
    {
        args.prepend(f.target());
        args.prepend(QStringLiteral("--db"));
        return runTool(QStringLiteral("korvo-sql"), args, input);
    }

private slots:
    void initTestCase()
    {
        // Stops the whole run with the expected path when the tool is not there, instead of
        // letting each test fail on a process that did not start.
        QVERIFY2(QFile::exists(toolPath("korvo-sql")), qPrintable(toolPath("korvo-sql")));
        // Serves the databases this process opens itself; the tool is a separate process and gets
        // nothing from it.
        db::sqlite::installOracleDialect();
    }

    void queries_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Names come out in upper case and a null is an empty field. Tab and backslash inside a
        // value are escaped, so a real tab always separates two columns: a, tab, b\c is printed as
        // a\tb\\c.
        QTest::newRow("values and null")
            << QStringList{"select 1 um, 2.5 dois, null tres, 'a\tb\\c' quatro from dual"}
            << "UM\tDOIS\tTRES\tQUATRO\n1\t2.5\t\ta\\tb\\\\c\n";
        // Records end in CR LF. A comma, a quote or a line break puts the value in quotes, with
        // inner quotes doubled; a plain value stays bare, and a null leaves nothing between its
        // commas.
        QTest::newRow("csv quoting")
            << QStringList{"--csv", "select 'x,y' a, 'say \"hi\"' b, null c, 'two\nlines' d, 'plain' e from dual"}
            << "A,B,C,D,E\r\n\"x,y\",\"say \"\"hi\"\"\",,\"two\nlines\",plain\r\n";
        // Numbers print without an exponent, trailing zeros or binary noise: 1e20 is written out
        // in full, 7.0 becomes 7, and 0.1 + 0.2 gives 0.3 rather than 0.30000000000000004.
        // Dividing two whole numbers keeps the fraction, so 10 / 4 is 2.5.
        QTest::newRow("shortest exact numbers")
            << QStringList{"select 1 / 3 a, 1e20 b, -0.000001 c, 10 / 4 d, 7.0 e, 0.1 + 0.2 f from dual"}
            << "A\tB\tC\tD\tE\tF\n0.3333333333333333\t100000000000000000000\t-0.000001\t2.5\t7\t0.3\n";
        QTest::newRow("fixed clock") << QStringList{"--now", "2026-03-17 05:04:03", "select sysdate agora from dual"}
                                     << "AGORA\n2026-03-17 05:04:03\n";
        QTest::newRow("company") << QStringList{"--company", "7", "select korvo.pkg_korvo.get_empresa() e from dual"}
                                 << "E\n7\n";
        // Without a type word the value stays text, so 007 keeps its zeros, while 041 as int is
        // decimal 41 and gives 42. The colons in 12:30 and in the date's time belong to the value,
        // because 30 is no type word. A colon before the name is optional.
        QTest::newRow("binds of each type")
            << QStringList{"--bind", "t=007",        "--bind", "i=041:int", "--bind",
                           "f=1.25:float", "--bind", "d=2026-03-17 10:20:30:date", "--bind", ":h=12:30",
                           "select :t t, :i + 1 i, :f * 2 f, :d d, :h h from dual"}
            << "T\tI\tF\tD\tH\n007\t42\t2.5\t2026-03-17 10:20:30\t12:30\n";
        // The one match is the lot that queries() adds for 17 March.
        QTest::newRow("date bind compared with a date column")
            << QStringList{"--bind", "dia=2026-03-17:date",
                           "select count(*) n from korvo_pec.lote_abate where data = :dia"}
            << "N\n1\n";
        // Every name the library takes as a parameter: numbered, and quoted with blanks.
        QTest::newRow("numbered and quoted parameter names")
            << QStringList{"--bind", "1=41:int", "--bind", ":2=x", "--bind", ":\"Peso Total\"=228.9:float",
                           "select :1 + 1 a, :2 b, :\"Peso Total\" - 128.2 c from dual"}
            << "A\tB\tC\n42\tx\t100.7\n";
        // The last suffix alone is taken as the type, so a:int:text is the text "a:int". This is
        // how a value ending in a type word is passed.
        QTest::newRow("a type word kept as text") << QStringList{"--bind", "v=a:int:text", "select :v v from dual"}
                                                  << "V\na:int\n";
        // The header is printed even when no row follows, so a reader of the CSV still gets the
        // column names.
        QTest::newRow("no rows") << QStringList{"--csv", "select sigla from korvo_pec.destino_abate where 1 = 0"}
                                 << "SIGLA\r\n";
    }
    void queries()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // A new fixture for each data row, so no row sees what another one changed.
        dbtest::Fixture f;
        f.addCompany();
        f.addLot({.data = QDate(2026, 3, 17)});
        const ToolRun r = sql(f, args);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
    }

    void changesAndBlocks()
    {
        dbtest::Fixture f;
        // The first arg fills %1 and the second %2, so insert.arg(1).arg("A") stores id 1 with
        // sigla A.
        const QString insert = QStringLiteral("insert into korvo_pec.destino_abate (id_destino_abate, sigla) values (%1, '%2')");
        ToolRun r = sql(f, {insert.arg(1).arg("A")});
        QCOMPARE(r.out, QStringLiteral("1 row(s) affected\n"));
        // Matching no row is a success with a count of 0, not an error. The table holds just id 1
        // here.
        r = sql(f, {"update korvo_pec.destino_abate set descricao = 'x' where id_destino_abate > 5"});
        QCOMPARE(r.out, QStringLiteral("0 row(s) affected\n"));
        r = sql(f, {"create table scratch (x integer)"});
        QCOMPARE(r.out, QStringLiteral("0 row(s) affected\n"));

        r = sql(f, {"BEGIN UPDATE korvo_pec.destino_abate SET descricao = 'ok'; END;"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("block executed\n"));
        QCOMPARE(f.count(kDestinos, "DESCRICAO = 'ok'"), 1);

        // A failing block takes back its own work, up to its last COMMIT.
        r = sql(f, {"BEGIN " + insert.arg(2).arg("B") + "; COMMIT; " + insert.arg(3).arg("C") + "; "
                    + insert.arg(1).arg("dup") + "; END;"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("unique"), Qt::CaseInsensitive), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Row 2 was committed inside the block and stays. Row 3 came after that COMMIT and goes
        // when id 1, stored by the first insert of this test, is inserted again. Rows 1 and 2
        // remain, which makes the total of 2.
        QCOMPARE(f.count(kDestinos, "ID_DESTINO_ABATE = 2"), 1);
        QCOMPARE(f.count(kDestinos, "ID_DESTINO_ABATE = 3"), 0);
        QCOMPARE(f.count(kDestinos), 2);
    }

    void standardInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // With no slash line in the input, a line is a statement. The blank line is passed over,
        // and the CR of a Windows line ending does not become part of the statement.
        QTest::newRow("one per line")
            << QByteArray("insert into korvo_pec.destino_abate (id_destino_abate, sigla) values (10, 'X')\n"
                          "\n"
                          "select sigla from korvo_pec.destino_abate where id_destino_abate = 10\r\n")
            << 0 << "1 row(s) affected\nSIGLA\nX\n" << QStringList{"10"} << QStringList{};
        // Once a line holding just a slash ends the statements, line breaks and semicolons inside
        // them are kept, so a block can span several lines. The count is 2 because the fixture
        // starts without destinations.
        QTest::newRow("slash separated, block over lines")
            << QByteArray("BEGIN\n"
                          "  insert into korvo_pec.destino_abate (id_destino_abate, sigla) values (11, 'Y');\n"
                          "  insert into korvo_pec.destino_abate (id_destino_abate, sigla) values (12, 'Z');\n"
                          "END;\n"
                          "/\n"
                          "select count(*) n\n  from korvo_pec.destino_abate\n"
                          "/\n")
            << 0 << "block executed\nN\n2\n" << QStringList{"11", "12"} << QStringList{};
        // The insert before the error keeps its row and its output, so 20 is present. The one
        // after it is not run, so 21 is absent.
        QTest::newRow("the first error stops")
            << QByteArray("insert into korvo_pec.destino_abate (id_destino_abate) values (20)\n"
                          "select * from korvo_pec.nao_existe\n"
                          "insert into korvo_pec.destino_abate (id_destino_abate) values (21)\n")
            << 1 << "1 row(s) affected\n" << QStringList{"20"} << QStringList{"21"};
    }
    void standardInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        dbtest::Fixture f;
        const ToolRun r = sql(f, {}, input);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, out);
        // Standard error has text exactly when the exit code is not 0.
        QCOMPARE(r.err.isEmpty(), exitCode == 0);
        for (const QString &id : present)
            QCOMPARE(f.count(kDestinos, "ID_DESTINO_ABATE = " + id), 1);
        for (const QString &id : absent)
            QCOMPARE(f.count(kDestinos, "ID_DESTINO_ABATE = " + id), 0);
    }

    void engineErrorOnStandardError()
    {
        dbtest::Fixture f;
        const ToolRun r = sql(f, {"select * from korvo_pec.nao_existe"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        // The message is the engine's own, so the wording to look for depends on the engine the
        // test runs on.
        const QString says = dbtest::perEngine(QStringLiteral("no such table"), QStringLiteral("does not exist"));
        // One line break means the report is a single line, whatever the engine adds to its
        // message.
        QVERIFY2(r.err.contains(says) && r.err.count(u'\n') == 1, qPrintable(r.err));
    }

    void badInput_data()
    {
        // The other markers: "@other" makes an SQLite file without the host tables, "@folder"
        // passes the test folder itself, and an empty name leaves --db out.
        QTest::addColumn<QString>("db");   // a file name in the test folder; "@fixture" for a host database
        QTest::addColumn<QByteArray>("content"); // what the file holds before (empty: no file)
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing file") << "missing.db" << QByteArray() << QStringList{"select 1 from dual"}
                                      << "no such file";
        QTest::newRow("not an SQLite file") << "notes.txt" << QByteArray("balanca 1\nbalanca 2\n")
                                            << QStringList{"select 1 from dual"} << "not a host database";
        QTest::newRow("SQLite without the host tables") << "@other" << QByteArray() << QStringList{"select 1 from dual"}
                                                        << "not a host database";
        QTest::newRow("a folder") << "@folder" << QByteArray() << QStringList{"select 1 from dual"} << "not a file";
        QTest::newRow("no database") << "" << QByteArray() << QStringList{"select 1 from dual"} << "--db";
        QTest::newRow("bad int") << "@fixture" << QByteArray() << QStringList{"--bind", "n=4x:int", "select :n from dual"}
                                 << "whole number";
        // A decimal comma is refused rather than read as 1 or 15.
        QTest::newRow("bad float") << "@fixture" << QByteArray()
                                   << QStringList{"--bind", "n=1,5:float", "select :n from dual"} << "number";
        QTest::newRow("bad date") << "@fixture" << QByteArray()
                                  << QStringList{"--bind", "d=17/03/2026:date", "select :d from dual"} << "date";
        // A bind the statement does not use is an error, so a misspelt name does not pass
        // unnoticed.
        QTest::newRow("bind nobody names") << "@fixture" << QByteArray()
                                           << QStringList{"--bind", "nome=x", "select 1 from dual"} << ":nome";
        // The message gives the parameter in upper case, although the statement writes :x.
        QTest::newRow("parameter without a value") << "@fixture" << QByteArray() << QStringList{"select :x from dual"}
                                                   << ":X";
        QTest::newRow("bad clock") << "@fixture" << QByteArray() << QStringList{"--now", "amanhã", "select 1 from dual"}
                                   << "--now";
        QTest::newRow("bad company") << "@fixture" << QByteArray() << QStringList{"--company", "um", "select 1 from dual"}
                                     << "--company";
        // The statement has to arrive as one argument; words split by a missing quote are not
        // joined again.
        QTest::newRow("statement in pieces") << "@fixture" << QByteArray() << QStringList{"select", "1"} << "one argument";
        QTest::newRow("a statement with --resend-set-aside")
            << "@fixture" << QByteArray() << QStringList{"--resend-set-aside", "select 1 from dual"}
            << "--resend-set-aside";
    }
    void badInput()
    {
        QFETCH(QString, db);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // Rows without "@fixture" are about what lies at a file path, which has no meaning on a
        // server.
        if (dbtest::onServer() && db != "@fixture")
            QSKIP("a database file's faults");
        testlib::TempFolder dir;
        std::unique_ptr<hostdb::Fixture> fixture;
        QString file;
        if (db == "@fixture") {
            fixture = std::make_unique<dbtest::Fixture>();
            file = fixture->target();
        } else if (db == "@other") {
            file = dir.file("other.db");
            db::sqlite::Connection::open(file)->executeScript("CREATE TABLE balanca (peso NUMBER); INSERT INTO balanca VALUES (1);");
        } else if (db == "@folder") {
            file = dir.path();
        } else if (!db.isEmpty()) {
            file = dir.file(db);
            if (!content.isEmpty()) {
                // This object goes out of scope with the block and closes the file, so the content
                // is written before the digest is taken and the tool starts.
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(content);
            }
        }
        // Taken after the set-up and before the run. The list shows a file the tool might create
        // for "missing.db"; the digest shows a change inside a file that was already there,
        // including the fixture's, which lies outside this folder.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        const QByteArray digest = fileDigest(file);

        if (!file.isEmpty())
            args = QStringList{"--db", file} + args;
        const ToolRun r = runTool(QStringLiteral("korvo-sql"), args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(says) && r.err.count(u'\n') == 1, qPrintable(r.err));
        // Nothing created or changed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        if (!dbtest::onServer())
            QCOMPARE(fileDigest(file), digest);
    }

    // The traceability reports set aside go back to the outbox; no other report changes.
    void resendSetAside()
    {
        dbtest::Fixture f;
        const QString fila = QStringLiteral("KORVO_MAT.INTEGRACAO_FILA_ECOTRACE");
        // Two entries are SEPARADO and one is already PENDENTE, so the first run reports 2 and
        // leaves 3 pending. Entries in the other two states keep theirs.
        for (const char *situacao : {"SEPARADO", "ENVIADO", "SEPARADO", "RECUSADO", "PENDENTE"})
            f.addOutboxEntry({.situacao = QString::fromLatin1(situacao)});
        ToolRun r = sql(f, {"--resend-set-aside"});
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("2 report(s) set aside are back in the outbox\n"));
        QCOMPARE(f.count(fila, QStringLiteral("SITUACAO = 'PENDENTE'")), 3);
        QCOMPARE(f.count(fila, QStringLiteral("SITUACAO = 'ENVIADO'")), 1);
        QCOMPARE(f.count(fila, QStringLiteral("SITUACAO = 'RECUSADO'")), 1);
        // Nothing is left to move, so a second run reports 0 and still counts as a success.
        r = sql(f, {"--resend-set-aside"});
        QCOMPARE(r.out, QStringLiteral("0 report(s) set aside are back in the outbox\n"));
    }

    // One script on the embedded file and on the server, with the same rows: the same text out.
    void sameOutputOnBothEngines()
    {
        if (!dbtest::onServer())
            QSKIP("needs the server: runs in the server's registration");
        hostdb::Fixture embedded;
        dbtest::Fixture server;
        // The casts give the list one element type; the two fixtures have different classes and
        // share hostdb::Fixture.
        for (hostdb::Fixture *f : {static_cast<hostdb::Fixture *>(&embedded), static_cast<hostdb::Fixture *>(&server)}) {
            f->addCompany();
            f->addDestination();
            // This lot has no closing time and the next one closes at 18:30, so the script prints
            // a null as well as a date with and without its time.
            f->addLot({.sequencia = 1, .data = QDate(2026, 3, 17), .cabecas = 12});
            f->addLot({.sequencia = 2, .data = QDate(2026, 3, 16), .dataEncerramento = QDateTime(QDate(2026, 3, 16), QTime(18, 30)),
                       .cabecas = 3});
        }
        // Built from places where the engines could drift apart: an empty string as null, halves
        // in round, the sign of mod, and 7 / 2, which is 3 in plain SQLite and PostgreSQL. Lines
        // are separate statements of one run, so get_empresa depends on the session still holding
        // the company set in the line before it. The row with id 9 is inserted, changed, read and
        // deleted again.
        const QByteArray script =
            "select nvl(null, 'x') a, nvl(2, 3) b, decode(2, 1, 'um', 2, 'dois', 'outro') c, '' d from dual\n"
            "select to_char(1234.5, 'FM9990D00') a, round(2.5) b, round(-2.5) c, mod(-7, 3) d, 7 / 2 e, 100.7 + 128.2 f, "
            "1 / 3 g from dual\n"
            "select to_char(to_date('17/03/2026 05:04', 'dd/mm/yyyy hh24:mi'), 'dd/mm/yyyy hh24:mi:ss') a, "
            "trunc(to_date('17/03/2026 05:04', 'dd/mm/yyyy hh24:mi')) b, sysdate c from dual\n"
            "insert into korvo_pec.destino_abate (id_destino_abate, sigla, descricao) values (9, 'EX', '')\n"
            "update korvo_pec.destino_abate set descricao = 'Exportação' where id_destino_abate = 9\n"
            "select id_destino_abate, sigla, descricao, length(descricao) n from korvo_pec.destino_abate order by 1\n"
            "select sequencia, data, data_encerramento, trunc(data_encerramento) dia, 'lote ' || sequencia texto "
            "from korvo_pec.lote_abate order by sequencia\n"
            "select count(*) n, sum(c.quantidade) s from korvo_pec.lote_abate l join korvo_pec.lote_abate_curral c "
            "on c.id_lote_abate = l.id_lote_abate where l.data = to_date('17/03/2026', 'dd/mm/yyyy')\n"
            "BEGIN KORVO.PKG_KORVO.SET_EMPRESA(3); END;\n"
            "select korvo.pkg_korvo.get_empresa() e from dual\n"
            "delete from korvo_pec.destino_abate where id_destino_abate = 9\n";
        // Both runs print sysdate; without a fixed clock they could differ by the time that passes
        // between them.
        const QStringList args{"--now", "2026-03-17 05:04:03"};
        const ToolRun onFile = sql(embedded, args, script);
        const ToolRun onServer = sql(server, args, script);
        // The embedded run is checked on its own first. Comparing the two alone would also pass if
        // both failed with the same text.
        QVERIFY2(onFile.err.isEmpty(), qPrintable(onFile.err));
        QCOMPARE(onFile.exitCode, 0);
        QCOMPARE(onServer.err, onFile.err);
        QCOMPARE(onServer.exitCode, onFile.exitCode);
        QCOMPARE(onServer.out, onFile.out);
    }

    void demoPlant()
    {
        if (dbtest::onServer())
            QSKIP("the demo plant is a file");
        const QString file = tmp.file(QStringLiteral("demo.db"));
        const hostdb::DemoPlantSummary plant = hostdb::createDemoPlant(file, 42);
        const QString statement = QStringLiteral("select count(*) from korvo_pec.registro_abate");
        const ToolRun r = runTool(QStringLiteral("korvo-sql"), {"--db", file, statement});
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);

        // What the library itself gets for the same statement.
        db::Database base(QStringLiteral("Demo"));
        base.setParams(QStringLiteral("DATABASE NAME=") + file);
        // The query finds its database by the name "Demo", so base has to be set up before it and
        // outlive it.
        db::Query q(QStringLiteral("Demo"));
        q.setSql(statement);
        q.open();
        // Guards the comparison below: on an empty plant both sides would print 0 and agree
        // without proving anything.
        QVERIFY(plant.animals > 0);
        QVERIFY(q.fieldByName(q.fieldNames().constFirst()).asInteger() > 0);
        // count(*) has no alias here, so the expected heading is taken from the library's field
        // name instead of being written out.
        QCOMPARE(r.out, q.fieldNames().constFirst() + u'\n' + q.field(0).asString() + u'\n');
    }
};

QTEST_GUILESS_MAIN(tst_KorvoSql)
#include "tst_KorvoSql.moc"

// korvo-sql: runs statements on a host database the way the station's library runs them.
#include "CommandLine.h"
#include "Console.h"
#include "HostDatabase.h"

#include "core/Erro.h"
#include "db/Clock.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/HostRoutines.h"
#include "traceability/Outbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

QDateTime parseNow(const tools::CommandLine &cl, const QString &text)
{
    // A bare date is taken as midnight. If that fails too, the date is invalid and so is the
    // QDateTime built from it, which the second test catches; the return relies on cl.fail ending
    // the program.
    QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!dt.isValid())
        cl.fail(QStringLiteral("--now '%1' is not a date (YYYY-MM-DD HH:MM:SS)").arg(text));
    return dt;
}

} // namespace

// Works in stages: options, binds and statements are checked first, then the database is opened,
// and only then does anything run. A mistake in the input is therefore reported before a
// connection is made. Up to the opening, errors end through cl.fail; once statements run, they are
// printed to standard error and main returns 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvo-sql"));

    // Bad options or input: one line, status 1.
    tools::CommandLine cl(QStringLiteral(
        "Runs statements on a host database (a file, or a PostgreSQL server) with the station\n"
        "library's own data access and Oracle dialect (the same rewrites, functions, blocks and\n"
        "session state).\n"
        "\n"
        "Without STATEMENT, statements come from standard input: one per line, or, when some line\n"
        "holds only '/', separated by such lines (for statements and blocks spanning lines).\n"
        "Statements run one after the other, each applied when it succeeds; the first error stops.\n"
        "\n"
        "Output: for a query, a header line with the column names, then one line per row, values\n"
        "separated by a tab (tab, line breaks and backslash inside a value as \\t \\n \\r \\\\), or with\n"
        "--csv as RFC 4180 CSV (CRLF line ends). Dates as YYYY-MM-DD HH:MM:SS, numbers in their\n"
        "shortest exact decimal form with '.', NULL as an empty field. Other statements print\n"
        "'N row(s) affected', blocks 'block executed'.\n"
        "Errors go to standard error as the engine's message, exit status 1; a failing statement\n"
        "or block leaves nothing of itself applied (a block keeps what it committed before failing).\n"
        "\n"
        "--resend-set-aside runs no statement: it puts the traceability reports the stations set aside\n"
        "(SITUACAO 'SEPARADO') back in the outbox, to go out again before the reports queued after\n"
        "them, and prints how many."),
                          1);
    QCommandLineParser &p = cl.parser();
    p.addOptions({
        {"db", "The host database: a file (must exist), or a PostgreSQL server as a postgresql:// URI or "
               "a libpq conninfo (the password from libpq's password or service file, never here).",
         "file|uri"},
        {"company", "Runs PKG_KORVO.SET_EMPRESA(N) first.", "n"},
        {"now", "Fixes the engine's clock (SYSDATE) at this moment.", "YYYY-MM-DD HH:MM:SS"},
        {"bind", "A parameter value; repeatable. NAME as the statement writes it, with or without ':' "
                 "(1, PESO, \"Peso Total\"). TYPE: text (default), int, float, date.",
         "NAME=VALUE[:TYPE]"},
        {"csv", "CSV output."},
        {"resend-set-aside", "Sends the traceability reports set aside again (see above)."},
    });
    p.addPositionalArgument(QStringLiteral("statement"), QStringLiteral("The statement to run (one argument)."),
                            QStringLiteral("[STATEMENT]"));
    cl.process(app, 1, QStringLiteral("give the statement as one argument (quote it)"));

    if (!p.isSet("db"))
        cl.fail(QStringLiteral("say which database: --db FILE (see --help)"));
    const bool reenvia = p.isSet("resend-set-aside");
    // The code below would otherwise run the statement and the resend one after the other.
    if (reenvia && !p.positionalArguments().isEmpty())
        cl.fail(QStringLiteral("--resend-set-aside runs no statement: give one or the other"));

    QVector<korvosql::Bind> binds;
    qint64 company = 0;
    QDateTime now;
    // All binds are parsed before any is used, so one malformed --bind stops the program with no
    // statement run.
    try {
        for (const QString &spec : p.values("bind"))
            binds << korvosql::parseBind(spec);
    } catch (const Erro &e) {
        cl.fail(e.mensagem());
    }
    if (p.isSet("company")) {
        bool ok = false;
        // Parsed as 64 bits, the width of company; text that is no number or doesn't fit clears
        // ok.
        company = p.value("company").toLongLong(&ok);
        if (!ok)
            cl.fail(QStringLiteral("--company '%1' is not a whole number").arg(p.value("company")));
    }
    if (p.isSet("now"))
        now = parseNow(cl, p.value("now"));

    // A statement given as an argument is taken whole and never split, even if it spans lines.
    // Without one, standard input is read to its end before anything runs. With --resend-set-aside
    // the list stays empty and standard input is not touched.
    QStringList statements;
    if (!p.positionalArguments().isEmpty()) {
        statements << p.positionalArguments().constFirst();
    } else if (!reenvia) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            cl.fail(QStringLiteral("cannot read standard input"));
        statements = korvosql::splitStatements(QString::fromUtf8(in.readAll()));
    }
    // With --resend-set-aside there are no statements, so a --bind is refused here as naming no
    // parameter.
    try {
        korvosql::Console::checkBinds(statements, binds);
    } catch (const Erro &e) {
        cl.fail(e.mensagem());
    }

    // The target is checked before the routines, the dialect and the clock are set up for it.
    try {
        tools::checkHostDatabase(p.value("db"));
    } catch (const Erro &e) {
        cl.fail(e.mensagem());
    }
    // The routines and the dialect are in place before the database is opened below; keep that
    // order when adding set-up steps.
    hostdb::registerHostRoutines();
    db::sqlite::installOracleDialect();
    // now stays invalid unless --now was given, and then the clock is left alone. The lambda holds
    // its own copy and returns the same moment at each call, so time stands still for the whole
    // run.
    if (now.isValid())
        db::setClock([now] { return now; });

    // Declared outside the try block so that the database stays open until main returns. The
    // queries never use this pointer; they reach the database by the name "Data_Base".
    std::unique_ptr<db::Database> base;
    try {
        base = tools::openHostDatabase(p.value("db"), QStringLiteral("Data_Base"));
    } catch (const db::DatabaseError &e) {
        // A server's target may carry secrets (it is refused when it does): never echo it.
        const QString where = db::driverForTarget(p.value("db")) == db::Driver::Sqlite ? p.value("db")
                                                                                     : QStringLiteral("PostgreSQL");
        cl.fail(QStringLiteral("%1: %2").arg(where, e.engineMessage()));
    } catch (const Erro &e) {
        cl.fail(e.mensagem());
    }

    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    korvosql::Console console(out, p.isSet("csv"));
    try {
        // Runs ahead of the statements, so they find the company already set. An error here goes
        // to the same handlers and no statement is run. The number travels as a parameter, not as
        // part of the block's text.
        if (p.isSet("company")) {
            db::Query q(QStringLiteral("Data_Base"));
            q.setSql(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"));
            q.paramByName(QStringLiteral("empresa")).setAsInteger(company);
            q.execSql();
        }
        // An exception leaves the loop, so the statements after the failing one don't run, while
        // those before it have already been applied and printed.
        for (const QString &s : statements)
            console.run(s, binds);
        // The statement list is empty in this mode, so apart from the optional company call this
        // is the only work done.
        if (reenvia)
            out << traceability::outbox::resendSetAside(QStringLiteral("Data_Base"))
                << " report(s) set aside are back in the outbox\n";
    } catch (const db::DatabaseError &e) {
        // Rows printed before the failure are pushed out first, so on a shared terminal the error
        // appears after them and not in their midst.
        out.flush();
        err() << e.engineMessage() << Qt::endl;
        return 1;
    } catch (const Erro &e) {
        out.flush();
        err() << e.mensagem() << Qt::endl;
        return 1;
    }
    out.flush();
    return 0;
}

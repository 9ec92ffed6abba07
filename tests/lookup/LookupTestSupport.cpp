/*
 * Supports GUI tests of lookup dialogs with a throwaway SQLite database, a statement trace and
 * helpers that drive and read widgets. The fixture builds and fills its table first and only then
 * hooks the engine's trace, so a test sees just the statements run afterwards. One flag, shared by
 * the trace callback and the fixture's own queries, keeps the latter out of the record. The widget
 * helpers turn a grid into plain strings that a test can compare.
 */
#include "LookupTestSupport.h"

#include "core/Guard.h"
#include "db/Query.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <sqlite3.h>

namespace lookuptest {

LookupDatabase::LookupDatabase()
{
    // The lookups run their statements on the host database, through the Oracle dialect.
    db::sqlite::installOracleDialect();
    db_ = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
    db_->setParams(QStringLiteral("DATABASE NAME=") + tmp_.file(QStringLiteral("lookup.db")));
    sqlite3 *h = db::sqlite::Connection::of(db_->connection()).handle();
    // The rows mix letter case, accents, a NULL name and an embedded quote: 'O''BRIEN' is stored
    // as O'BRIEN.
    exec(QStringLiteral(
        "CREATE TABLE CLIENTE (CODIGO NUMBER PRIMARY KEY, NOME VARCHAR2(60), CIDADE VARCHAR2(40), ATIVO NUMBER);"
        "INSERT INTO CLIENTE VALUES (1, 'ANA MARIA', 'CURITIBA', 1);"
        "INSERT INTO CLIENTE VALUES (2, 'JOSÉ DA SILVA', 'LONDRINA', 1);"
        "INSERT INTO CLIENTE VALUES (3, 'josé pereira', 'maringá', 0);"
        "INSERT INTO CLIENTE VALUES (4, 'O''BRIEN', 'CASCAVEL', 1);"
        "INSERT INTO CLIENTE VALUES (5, 'MARIA JOSÉ', 'CURITIBA', 0);"
        "INSERT INTO CLIENTE VALUES (6, NULL, 'TOLEDO', 1);"
        "INSERT INTO CLIENTE VALUES (7, 'MARIA ANTONIA', 'ARAPONGAS', 1);"));
    // `this` is handed to SQLite as a raw pointer, so the object must stay at one address while
    // the hook is set.
    sqlite3_trace_v2(h, SQLITE_TRACE_STMT, &LookupDatabase::onTrace, this);
}

LookupDatabase::~LookupDatabase()
{
    // Members are destroyed in reverse order, `traced_` before `db_`, so the hook has to go first
    // or a statement run while closing could reach a dead list.
    if (db_->connected())
        sqlite3_trace_v2(db::sqlite::Connection::of(db_->connection()).handle(), 0, nullptr, nullptr);
}

int LookupDatabase::onTrace(unsigned type, void *self, void *, void *text)
{
    auto *me = static_cast<LookupDatabase *>(self);
    if (type == SQLITE_TRACE_STMT && me->tracing_) {
        const QString sql = QString::fromUtf8(static_cast<const char *>(text));
        if (!sql.startsWith(QLatin1String("--"))) // trigger bodies
            me->traced_ << sql;
    }
    return 0;
}

void LookupDatabase::exec(const QString &script)
{
    tracing_ = false;
    db_->connection().executeScript(script);
    tracing_ = true;
}

QString LookupDatabase::snapshot()
{
    tracing_ = false;
    QString out;
    // The fixed ordering lets two snapshots be compared as text; right after construction,
    // CLIENTE's entry ends with "  rows 7".
    const auto schema = db_->connection().executeRaw(
        QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"), {});
    for (const auto &row : schema.rows) {
        out += row[0].toString() + u' ' + row[1].toString() + u' ' + row[2].toString() + u'\n';
        if (row[0].toString() == QLatin1String("table")) {
            const auto n = db_->connection().executeRaw(
                QStringLiteral("SELECT count(*) FROM \"%1\"").arg(row[1].toString()), {});
            out += QStringLiteral("  rows %1\n").arg(n.rows[0][0].toLongLong());
        }
    }
    tracing_ = true;
    return out;
}

void onShown(lookup::LookupForm *dialog, std::function<void()> step)
{
    // The lambda needs its own connection handle, which exists only once connect() returns, hence
    // the shared holder filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dialog, &lookup::LookupForm::shown, dialog, [dialog, step, connection] {
        // Disconnecting before the step makes it run once, even if the step shows the dialog
        // again.
        QObject::disconnect(*connection);
        if (!dialog->isVisible())
            return;
        step();
        if (dialog->isVisible())
            dialog->reject();
    });
}

ErrorRecorder::ErrorRecorder()
{
    core::setErrorHandler([this](const std::exception &e) { messages << core::messageOf(e); });
}

ErrorRecorder::~ErrorRecorder()
{
    // The handler captures `this`, so it is replaced by an empty one before the object goes away.
    core::setErrorHandler({});
}

QStringList firstColumn(const QTableView *view)
{
    QStringList out;
    // "1|ANA MARIA|CURITIBA" yields "1"; text in the first column must not itself contain "|".
    for (const QString &row : gridRows(view))
        out << row.section(u'|', 0, 0);
    return out;
}

void clickTitle(QTableView *view, int section)
{
    QHeaderView *h = view->horizontalHeader();
    // Positions are relative to the viewport: a section starting at 100 and 60 wide is clicked at
    // x = 130.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
}

QStringList gridRows(const QTableView *view)
{
    QStringList rows;
    const auto *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            if (!view->isColumnHidden(c))
                cells << m->index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

void screenshot(QWidget *w, const QString &name)
{
    const QString file = testlib::artefactDir() + u'/' + name + QStringLiteral(".png");
    QVERIFY2(w->grab().save(file), qPrintable(file));
}

} // namespace lookuptest

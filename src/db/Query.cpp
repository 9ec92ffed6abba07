/*
 * Executes SQL text with named parameters on a named database and keeps the result rows for
 * editing in memory. Changing the text closes the query and rebuilds the parameter list, so values
 * are bound after the text is set. Opening runs the statement, registers the query with its
 * database and loads the rows. Edits go back through the separate update statements, either at
 * each post or together in applyUpdates().
 */
#include "Query.h"

#include "Database.h"
#include "Statement.h"
#include "Transaction.h"

namespace db {

void ParamRef::setValue(const QVariant &v) const
{
    // The reference holds only a name, so the text may have lost this parameter since
    // paramByName() checked it.
    if (!q_->hasParam(name_))
        throw Erro(QStringLiteral("Parâmetro '%1' não encontrado.").arg(name_));
    q_->params_.set(name_, v);
}

QVariant ParamRef::value() const
{
    return q_->params_.value(name_);
}

Query::Query(const QString &databaseName, QObject *parent) : Dataset(parent), databaseName_(databaseName) {}

Query::~Query()
{
    // The stored pointer is used only while the name still leads to that same database.
    if (registeredWith_ && Database::find(databaseName_) == registeredWith_)
        registeredWith_->unregisterDataset(this);
}

void Query::setDatabaseName(const QString &name)
{
    // Must come before the rename: close() looks the registration up under the old name.
    close();
    databaseName_ = name;
}

void Query::setSql(const QStringList &lines)
{
    close();
    sql_ = lines;
    reparse();
}

void Query::setSql(const QString &text)
{
    setSql(text.split(u'\n'));
}

void Query::addSql(const QString &line)
{
    close();
    sql_ << line;
    reparse();
}

void Query::clearSql()
{
    setSql(QStringList{});
}

void Query::reparse()
{
    names_ = parameterNames(text());
    Params kept;
    // Going from ":A :B" to ":B :C" keeps B's value, drops A's and leaves C unset.
    for (const QString &n : names_)
        if (params_.contains(n))
            kept.set(n, params_.value(n));
    params_ = kept;
}

bool Query::hasParam(const QString &name) const
{
    return names_.contains(foldName(name));
}

ParamRef Query::paramByName(const QString &name)
{
    if (!hasParam(name))
        throw Erro(QStringLiteral("Parâmetro '%1' não encontrado.").arg(name));
    return ParamRef(this, name);
}

Database &Query::database() const
{
    return Database::get(databaseName_);
}

void Query::open()
{
    // New parameter values take effect only after a close() and another open().
    if (active())
        return;
    Database &db = database();
    Result r = db.connection().execute(text(), params_);
    if (!r.isQuery)
        throw Erro(QStringLiteral("O comando não retornou um conjunto de registros."));
    QVector<FieldDef> defs;
    defs.reserve(r.columns.size());
    for (qsizetype i = 0; i < r.columns.size(); ++i)
        defs.push_back(FieldDef{r.columns[i], r.kinds[i], 0});
    // Registered before load(), whose afterOpen handler may already close the query.
    db.registerDataset(this);
    registeredWith_ = &db;
    rowsAffected_ = 0;
    load(std::move(defs), std::move(r.rows));
}

void Query::close()
{
    if (registeredWith_ && Database::find(databaseName_) == registeredWith_)
        registeredWith_->unregisterDataset(this);
    registeredWith_ = nullptr;
    Dataset::close();
}

void Query::execSql()
{
    Database &db = database();
    const Result r = db.connection().execute(text(), params_);
    rowsAffected_ = r.changes;
}

void Query::applyRow(Connection &c, const Row &row, const QStringList &statement)
{
    const QString sqlText = statement.join(u'\n');
    Params p;
    for (const QString &name : parameterNames(sqlText)) {
        const bool isOld = name.startsWith(QLatin1String("OLD_"));
        // The full name is tried first, so a real field called OLD_PESO wins; otherwise
        // ":OLD_PESO" drops four characters and reads PESO's old value.
        int idx = fieldIndex(name);
        bool useOld = false;
        if (idx < 0 && isOld) {
            idx = fieldIndex(name.mid(4));
            useOld = true;
        }
        if (idx < 0)
            throw Erro(QStringLiteral("Campo '%1' não encontrado.").arg(name));
        const QVector<QVariant> &src = (useOld && !row.old.isEmpty()) ? row.old : row.values;
        p.set(name, src[idx]);
    }
    c.execute(sqlText, p);
}

void Query::applyUpdates()
{
    checkBrowse();
    if (!updatesPending())
        return;
    if (!update_)
        throw Erro(QStringLiteral("Não há comandos de atualização para gravar os registros."));
    Connection &c = database().connection();
    // If a row fails, unwinding rolls back the rows already written, and the change marks stay.
    Transaction all(c);
    // Deletes go first, so an inserted row can reuse a deleted row's unique key.
    for (const Row &r : deletedRows_)
        applyRow(c, r, update_->deleteSql);
    for (const Row &r : rows()) {
        if (r.status == RowStatus::Inserted)
            applyRow(c, r, update_->insertSql);
        else if (r.status == RowStatus::Modified)
            applyRow(c, r, update_->modifySql);
    }
    all.commit();
    commitUpdates();
}

void Query::rowPosted(int)
{
    // Writes all pending changes, not just the posted row.
    if (update_ && !cached_)
        applyUpdates();
}

} // namespace db

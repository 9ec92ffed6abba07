#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <QVector>

namespace korvosql {

struct Bind {
    QString name; // without the colon
    QVariant value;
};

// "NAME=VALUE[:text|int|float|date]" (text when no type is given). Throws Erro.
Bind parseBind(const QString &spec);

// Standard input as statements: separated by lines holding only "/" when there is such a
// line, otherwise one per line. Blank statements are dropped.
QStringList splitStatements(const QString &input);

enum class Kind { Rows, Block, Change };
Kind statementKind(const QString &sql);

// Runs statements on the database named "Data_Base" and prints what they give.
class Console {
public:
    Console(QTextStream &out, bool csv) : out_(out), csv_(csv) {}

    // Every bind must be named by some statement and every parameter must have a bind;
    // checked before anything runs. Throws Erro.
    static void checkBinds(const QStringList &statements, const QVector<Bind> &binds);

    // Throws what the engine throws; a failing statement or block leaves nothing applied.
    void run(const QString &sql, const QVector<Bind> &binds);

private:
    void printLine(const QStringList &fields);

    QTextStream &out_;
    bool csv_;
};

} // namespace korvosql

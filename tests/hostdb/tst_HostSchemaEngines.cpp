/*
 * Reads the schema of a SQLite and of a PostgreSQL database into one neutral form, a Catalogue,
 * and lists where the two differ. readSqlite and readPostgres do the translation: names in upper
 * case, types in Oracle's words, defaults without engine-specific spelling. differences() then
 * compares the descriptions and returns one sorted line per deviation, so an empty list means
 * equal. The SQLite side is read once in initTestCase and shared; each test compares it with a
 * PostgreSQL database of its own, two of them expecting no difference and one making a change that
 * must be found.
 */
#include "hostdb/Schema.h"

#include "db/Connection.h"
#include "db/sqlite/Connection.h"

#include "testlib/PrivatePostgres.h"

#include <QMap>
#include <QRegularExpression>
#include <QTest>

using testlib::PgDatabase;
using testlib::PgResult;
using testlib::PgSession;

// The host database exists twice, as SQLite DDL and as PostgreSQL DDL. Both catalogues are read
// back and compared: same tables with the same columns in the same order, compatible types,
// nullability, defaults, primary keys, indexes and sequences.
namespace
{

// Both readers must fill this with the same spelling, since columns are compared through the text
// describe() makes of them.
struct Column {
    QString name;
    QString type; // NUMBER, VARCHAR2(n), DATE, ID (an id the engine assigns)
    // Also true for primary key columns, whether or not the DDL says so.
    bool notNull = false;
    // The default as SQL text after the reader's clean-up, empty if there is none.
    QString defaultValue;
    bool operator==(const Column &) const = default;
};

struct Index {
    bool unique = false;
    // In key order, which counts: (A,B) and (B,A) are different indexes.
    QStringList columns;
    bool operator==(const Index &) const = default;
};

struct Table {
    QList<Column> columns;
    QStringList primaryKey;
    QMap<QString, Index> indexes; // by name, without the schema
};

struct Catalogue {
    QMap<QString, Table> tables;     // "SCHEMA.TABLE"
    QMap<QString, qint64> sequences; // "SCHEMA.SEQUENCE" -> increment
};

// Serves as the comparison as well as the report, for example "IMPRESSO NUMBER DEFAULT 0". A
// property left out of this text would go unnoticed by differences().
QString describe(const Column &c)
{
    return QStringLiteral("%1 %2%3%4")
        .arg(c.name, c.type, c.notNull ? QStringLiteral(" NOT NULL") : QString(),
             c.defaultValue.isEmpty() ? QString() : QStringLiteral(" DEFAULT ") + c.defaultValue);
}

QString describe(const Index &i)
{
    return (i.unique ? QStringLiteral("UNIQUE (") : QStringLiteral("(")) + i.columns.join(u',') + u')';
}

// Works through missing tables, then columns, primary key and indexes of the shared tables, then
// sequences. Each deviation gets a line that names both sides.
QStringList differences(const Catalogue &sqlite, const Catalogue &pg)
{
    QStringList out;
    // Takes either kind of map, tables or indexes or sequences, and gives its keys as a set, so
    // that - finds what one side lacks and | walks through the names of both.
    const auto names = [](const auto &map) {
        QStringList k = map.keys();
        return QSet<QString>(k.begin(), k.end());
    };
    for (const QString &t : names(sqlite.tables) - names(pg.tables))
        out << QStringLiteral("table %1 missing on PostgreSQL").arg(t);
    for (const QString &t : names(pg.tables) - names(sqlite.tables))
        out << QStringLiteral("table %1 missing on SQLite").arg(t);
    for (auto it = sqlite.tables.begin(); it != sqlite.tables.end(); ++it) {
        // Already reported as missing above; comparing its columns would only repeat that.
        if (!pg.tables.contains(it.key()))
            continue;
        const Table &a = it.value();
        const Table &b = pg.tables[it.key()];
        // Compares by position, since the order of columns has to match too. A column added at the
        // end gives one line with "-" for the other side, while one added in the middle shifts the
        // rest and gives a line for each shifted column.
        for (qsizetype i = 0; i < std::max(a.columns.size(), b.columns.size()); ++i) {
            const QString ca = i < a.columns.size() ? describe(a.columns[i]) : QStringLiteral("-");
            const QString cb = i < b.columns.size() ? describe(b.columns[i]) : QStringLiteral("-");
            if (ca != cb)
                out << QStringLiteral("%1 column %2: SQLite %3, PostgreSQL %4")
                           .arg(it.key())
                           .arg(i + 1)
                           .arg(ca, cb);
        }
        if (a.primaryKey != b.primaryKey)
            out << QStringLiteral("%1 primary key: SQLite (%2), PostgreSQL (%3)")
                       .arg(it.key(), a.primaryKey.join(u','), b.primaryKey.join(u','));
        // The union of names also catches an index that only one side has; that side reads
        // "missing".
        for (const QString &n : names(a.indexes) | names(b.indexes)) {
            const QString ia = a.indexes.contains(n) ? describe(a.indexes[n]) : QStringLiteral("missing");
            const QString ib = b.indexes.contains(n) ? describe(b.indexes[n]) : QStringLiteral("missing");
            if (ia != ib)
                out << QStringLiteral("%1 index %2: SQLite %3, PostgreSQL %4").arg(it.key(), n, ia, ib);
        }
    }
    for (const QString &s : names(sqlite.sequences) | names(pg.sequences)) {
        // A missing sequence counts as increment 0, which no real sequence can have, so absence
        // and a wrong increment are found by the same comparison.
        if (sqlite.sequences.value(s, 0) != pg.sequences.value(s, 0))
            out << QStringLiteral("sequence %1: increment SQLite %2, PostgreSQL %3")
                       .arg(s)
                       .arg(sqlite.sequences.value(s, 0))
                       .arg(pg.sequences.value(s, 0));
    }
    // The sets iterate in no fixed order; sorting keeps the report the same from run to run.
    out.sort();
    return out;
}

// On SQLite the schema is part of the table name, as in KORVO_PEC.LOTE_ABATE. Without the quotes,
// the dot would be read as separating a database from a table. The name itself must not contain a
// double quote.
QString quoted(const QString &name)
{
    return u'"' + name + u'"';
}

Catalogue readSqlite(db::sqlite::Connection &c)
{
    Catalogue cat;
    // Leaves out SQLite's internal tables and KORVO_SEQUENCES, which holds the sequences as rows
    // and is read as such at the end.
    const auto tables =
        c.executeRaw(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                    "AND name NOT LIKE 'sqlite%' AND name <> 'KORVO_SEQUENCES'"),
                     {});
    for (const auto &row : tables.rows) {
        const QString name = row[0].toString();
        Table t;
        // Keyed by the column's place in the primary key. table_info lists columns in table order,
        // and the map's sorted values restore key order where the two differ.
        QMap<int, QString> pk;
        for (const auto &col :
             c.executeRaw(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)), {}).rows) {
            // cid, name, type, notnull, dflt_value, pk
            // A routine's value as the default: "KORVO.ID_SESSAO"() reads as the server's id_sessao()
            // (its schema is on the server's search path).
            static const QRegularExpression routine(QStringLiteral("^\"(?:[A-Z_]+\\.)*([A-Z_]+)\"\\(\\)$"));
            // Only a default that is a quoted routine call is rewritten; others, such as 0, stay
            // as the DDL has them.
            QString dflt = col[4].toString();
            if (const auto m = routine.match(dflt); m.hasMatch())
                dflt = m.captured(1).toLower() + QStringLiteral("()");
            // PostgreSQL reports key columns as NOT NULL, while SQLite's flag shows only what was
            // declared. Counting key columns as NOT NULL here keeps the two comparable.
            Column column{col[1].toString().toUpper(), col[2].toString().toUpper(),
                          col[3].toInt() != 0 || col[5].toInt() != 0, dflt};
            // Must agree with pgType(), which gives identity columns the same word.
            if (column.type == QLatin1String("INTEGER") && col[5].toInt() != 0)
                column.type = QStringLiteral("ID"); // the rowid: the engine assigns it
            // The pk field is the place in the key, counted from 1; 0 means the column isn't part
            // of it.
            if (col[5].toInt() != 0)
                pk[col[5].toInt()] = column.name;
            t.columns << column;
        }
        t.primaryKey = pk.values();
        for (const auto &idx :
             c.executeRaw(QStringLiteral("PRAGMA index_list(%1)").arg(quoted(name)), {}).rows) {
            // seq, name, unique, origin ('c' = CREATE INDEX, 'pk', 'u'), partial
            if (idx[3].toString() != QLatin1String("c"))
                continue;
            Index index{idx[2].toInt() != 0, {}};
            for (const auto &ic :
                 c.executeRaw(QStringLiteral("PRAGMA index_info(%1)").arg(quoted(idx[1].toString())), {})
                     .rows)
                index.columns << ic[2].toString().toUpper();
            // "KORVO_PEC.REGISTRO_ABATE_DATA": the index's own name follows the schema.
            t.indexes[idx[1].toString().section(u'.', 1).toUpper()] = index;
        }
        cat.tables[name.toUpper()] = t;
    }
    // SQLite has no sequences of its own; this table stands for them, one row each with name and
    // increment.
    for (const auto &seq :
         c.executeRaw(QStringLiteral("SELECT NAME, INCREMENT_BY FROM KORVO_SEQUENCES"), {}).rows)
        cat.sequences[seq[0].toString().toUpper()] = seq[1].toLongLong();
    return cat;
}

// Translates a server type into the word the SQLite DDL uses for it. A type not listed comes out
// in capitals, text as TEXT, so that it appears in the report under its own name.
QString pgType(const QList<QVariant> &row)
{
    // data_type, character_maximum_length, is_identity
    const QString type = row[0].toString();
    // Has to come first: an identity column also has an ordinary data type, which would otherwise
    // be returned.
    if (row[2].toString() == QLatin1String("YES"))
        return QStringLiteral("ID");
    if (type == QLatin1String("numeric"))
        return QStringLiteral("NUMBER");
    if (type == QLatin1String("character varying"))
        return QStringLiteral("VARCHAR2(%1)").arg(row[1].toString());
    if (type == QLatin1String("timestamp without time zone"))
        return QStringLiteral("DATE");
    return type.toUpper();
}

// The counterpart of readSqlite(), from the server's catalogues. A failed column or index query
// ends the program through qFatal, since a function that returns a value can't use QVERIFY.
Catalogue readPostgres(const PgSession &s)
{
    Catalogue cat;
    // Appended to each query, which therefore has to end in the schema column. The pattern takes
    // in korvo itself and the schemas that begin with it, such as korvo_pec.
    const QString inHost = QStringLiteral(" LIKE 'korvo%'");
    // The join with tables keeps views out, which information_schema.columns would list as well.
    // Ordering by ordinal_position matters because differences() compares columns by position.
    const PgResult cols =
        s.exec(QStringLiteral(
                   "SELECT upper(c.table_schema || '.' || c.table_name), upper(c.column_name), c.data_type, "
                   "c.character_maximum_length, c.is_identity, c.is_nullable, c.column_default, "
                   "c.datetime_precision "
                   "FROM information_schema.columns c JOIN information_schema.tables t "
                   "ON t.table_schema = c.table_schema AND t.table_name = c.table_name "
                   "WHERE t.table_type = 'BASE TABLE' AND c.table_schema") +
               inHost + QStringLiteral(" ORDER BY 1, c.ordinal_position"));
    if (!cols.ok())
        qFatal("%s", qPrintable(cols.error));
    // The server prints a text default with its type, as in 'S'::character varying; removing the
    // trailing cast leaves 'S', as the SQLite DDL would write it.
    static const QRegularExpression cast(QStringLiteral("::[a-z ]+$"));
    for (const auto &row : cols.rows) {
        const QString table = row[0].toString();
        QString type = pgType({row[2], row[3], row[4]});
        // Only a timestamp without fractional seconds counts as DATE. A plain timestamp has
        // precision 6 and becomes TIMESTAMP(6), which shows up as a difference.
        if (type == QLatin1String("DATE") && row[7].toInt() != 0)
            type = QStringLiteral("TIMESTAMP(%1)").arg(row[7].toString());
        QString dflt = row[6].toString();
        if (type == QLatin1String("ID"))
            dflt.clear();
        dflt.remove(cast);
        cat.tables[table].columns << Column{row[1].toString(), type, row[5].toString() == QLatin1String("NO"),
                                            dflt};
    }
    // indkey holds column numbers in key order. WITH ORDINALITY numbers them, and string_agg sorts
    // by that number, so the names come out in index order and not in table order.
    const PgResult indexes = s.exec(
        QStringLiteral(
            "SELECT upper(n.nspname || '.' || t.relname), upper(i.relname), x.indisunique, x.indisprimary, "
            "(SELECT string_agg(upper(a.attname), ',' ORDER BY k.ord) "
            "   FROM unnest(x.indkey) WITH ORDINALITY k(attnum, ord) "
            "   JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum) "
            "FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
            "JOIN pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname") +
        inHost);
    if (!indexes.ok())
        qFatal("%s", qPrintable(indexes.error));
    for (const auto &row : indexes.rows) {
        const QString table = row[0].toString();
        const QStringList columns = row[4].toString().split(u',');
        // Booleans arrive as the text t or f. The primary key's index fills primaryKey, and its
        // own name is dropped, as SQLite has none to compare with.
        if (row[3].toString() == QLatin1String("t"))
            cat.tables[table].primaryKey = columns;
        else
            cat.tables[table].indexes[row[1].toString()] =
                Index{row[2].toString() == QLatin1String("t"), columns};
    }
    // This view leaves out the sequences behind identity columns, so only those created by name
    // are compared.
    const PgResult sequences =
        s.exec(QStringLiteral("SELECT upper(sequence_schema || '.' || sequence_name), increment "
                              "FROM information_schema.sequences WHERE sequence_schema") +
               inHost);
    for (const auto &row : sequences.rows)
        cat.sequences[row[0].toString()] = row[1].toLongLong();
    return cat;
}

} // namespace

// The tests change PostgreSQL databases only; the SQLite catalogue they share stays as
// initTestCase read it.
class tst_HostSchemaEngines : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other tests and skips them if it fails, so none of them
    // compares against a half-read catalogue.
    void initTestCase()
    {
        sqliteDb_ = db::sqlite::Connection::open(QStringLiteral(":memory:"));
        hostdb::createSchema(*sqliteDb_);
        sqlite_ = readSqlite(*sqliteDb_);
        // Guards against a reader that finds nothing: two empty catalogues would compare as equal.
        QVERIFY(sqlite_.tables.size() > 30);
        QVERIFY(sqlite_.sequences.size() >= 3);
    }

    void bothEnginesHaveTheSameDatabase()
    {
        // This database comes ready-made from the test library, while the next test has
        // hostdb::createSchema build it.
        PgDatabase db(PgDatabase::Content::HostDatabase);
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        const QStringList diff = differences(sqlite_, readPostgres(PgSession(db.conninfo())));
        // The leading line break puts each difference on a line of its own in the failure message.
        QVERIFY2(diff.isEmpty(), qPrintable(u'\n' + diff.join(u'\n')));
    }

    // What korvo-host and the demo run to set up a server database, through the library's driver.
    void createSchemaBuildsTheSameDatabaseOnTheServer()
    {
        // Starts without the host content, so that all the comparison finds was made by
        // createSchema.
        PgDatabase db;
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        {
            // The scope closes the library's connection before the result is read back through a
            // separate session. The driver is checked first, so that the schema can't be built on
            // another engine by mistake.
            const auto c = db::openConnection(db.conninfo());
            QCOMPARE(c->driver(), db::Driver::Postgresql);
            hostdb::createSchema(*c);
        }
        const PgSession s(db.conninfo());
        const QStringList diff = differences(sqlite_, readPostgres(s));
        QVERIFY2(diff.isEmpty(), qPrintable(u'\n' + diff.join(u'\n')));
        // The catalogue comparison covers no routines; this call shows that createSchema installed
        // them too and that they answer.
        QCOMPARE(s.exec(QStringLiteral("SELECT korvo.pkg_korvo$get_empresa()")).value().toString(),
                 QStringLiteral("0"));
    }

    // The comparison sees each kind of drift.
    void driftIsFound_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reported");
        // ADD COLUMN appends at the end, so no other column moves and a single line results.
        QTest::newRow("extra column") << "ALTER TABLE korvo_pec.carcaca_pesagem ADD COLUMN peso3 numeric"
                                      << "SQLite -, PostgreSQL PESO3 NUMBER";
        QTest::newRow("type") << "ALTER TABLE korvo_fis.empresa ALTER COLUMN cgc TYPE varchar(30)"
                              << "SQLite CGC VARCHAR2(20), PostgreSQL CGC VARCHAR2(30)";
        QTest::newRow("timestamp precision")
            << "ALTER TABLE korvo_pec.lote_abate ALTER COLUMN data TYPE timestamp"
            << "SQLite DATA DATE, PostgreSQL DATA TIMESTAMP(6)";
        QTest::newRow("nullability")
            << "ALTER TABLE korvo_pec.registro_abate ALTER COLUMN data_abate DROP NOT NULL"
            << "SQLite DATA_ABATE DATE NOT NULL, PostgreSQL DATA_ABATE DATE";
        QTest::newRow("default")
            << "ALTER TABLE korvo_pec.carcaca_pesagem ALTER COLUMN impresso SET DEFAULT 1"
            << "SQLite IMPRESSO NUMBER DEFAULT 0, PostgreSQL IMPRESSO NUMBER DEFAULT 1";
        // The new key is a shorter one on the same table. CODIGO_EMPRESA stays NOT NULL without
        // it, so no column line joins the one for the key.
        QTest::newRow("primary key")
            << "ALTER TABLE korvo_pec.tara_grupo_especie DROP CONSTRAINT tara_grupo_especie_pkey; "
               "ALTER TABLE korvo_pec.tara_grupo_especie ADD PRIMARY KEY (id_grupo_especie)"
            << "KORVO_PEC.TARA_GRUPO_ESPECIE primary key: SQLite "
               "(ID_GRUPO_ESPECIE,CODIGO_EMPRESA), PostgreSQL (ID_GRUPO_ESPECIE)";
        QTest::newRow("index") << "DROP INDEX korvo_pec.registro_abate_cracha"
                               << "KORVO_PEC.REGISTRO_ABATE index REGISTRO_ABATE_CRACHA: SQLite "
                                  "(DATA_ABATE,CODIGO_EMPRESA,CRACHA), PostgreSQL missing";
        // The index is made again under the same name with the same columns, which leaves UNIQUE
        // as the only difference.
        QTest::newRow("unique")
            << "DROP INDEX korvo_pcp.parametro_balanca_estacao; CREATE INDEX parametro_balanca_estacao "
               "ON korvo_pcp.parametro_balanca (codigo_empresa, estacao)"
            << "KORVO_PCP.PARAMETRO_BALANCA index PARAMETRO_BALANCA_ESTACAO: SQLite UNIQUE "
               "(CODIGO_EMPRESA,ESTACAO), PostgreSQL (CODIGO_EMPRESA,ESTACAO)";
        // A dropped sequence is reported as increment 0.
        QTest::newRow("sequence")
            << "DROP SEQUENCE korvo_pec.sq_carcaca_pesagem"
            << "sequence KORVO_PEC.SQ_CARCACA_PESAGEM: increment SQLite 1, PostgreSQL 0";
        // Gives one line for the table and none for its column, as only tables known to SQLite are
        // compared column by column.
        QTest::newRow("table") << "CREATE TABLE korvo_pec.nova (x numeric)"
                               << "table KORVO_PEC.NOVA missing on SQLite";
        QTest::newRow("session table")
            << "ALTER TABLE korvo.korvo_session_dados ALTER COLUMN name DROP NOT NULL"
            << "SQLite NAME VARCHAR2(200) NOT NULL, PostgreSQL NAME VARCHAR2(200)";
    }
    void driftIsFound()
    {
        QFETCH(QString, change);
        QFETCH(QString, reported);
        PgDatabase db(PgDatabase::Content::HostDatabase);
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        const PgSession s(db.conninfo());
        const PgResult r = s.exec(change);
        QVERIFY2(r.ok(), qPrintable(r.error));
        const QStringList diff = differences(sqlite_, readPostgres(s));
        // Exactly one line: none would mean the change went unseen, more would mean that one
        // change is reported several times.
        QCOMPARE(diff.size(), 1);
        QVERIFY2(diff[0].contains(reported), qPrintable(diff[0]));
    }

private:
    // Owns the in-memory database, which exists only as long as this connection.
    std::unique_ptr<db::sqlite::Connection> sqliteDb_;
    // Read once in initTestCase and compared with each PostgreSQL database; it has to stay
    // unchanged for the later tests.
    Catalogue sqlite_;
};

// Needs no display, as the tests use only databases. The moc include below belongs to the Q_OBJECT
// class defined in this .cpp.
QTEST_GUILESS_MAIN(tst_HostSchemaEngines)
#include "tst_HostSchemaEngines.moc"

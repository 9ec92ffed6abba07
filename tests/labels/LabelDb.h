/*
 * Gives label tests a host database and records layout-use marks. Construction installs the SQL
 * routines, opens the fixture, adds a company, attaches the base and then selects company 1. A
 * wrapper around one routine appends its first argument to marks() before running the original
 * body.
 */
#pragma once

#include "TestText.h"

#include "hostdb/Fixture.h"
#include "hostdb/HostRoutines.h"

#include "db/Database.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "db/sqlite/Routines.h"

#include <QList>

#include <memory>

// A fresh host database attached as "Data_Base" with the current company set, the station
// named ESTACAO01, and every layout-use mark counted.
class LabelDb {
public:
    static void installOnce()
    {
        db::sqlite::installOracleDialect();
        hostdb::registerHostRoutines();
        static bool wrapped = false;
        // Wrapping the wrapper again would append each mark twice.
        if (wrapped)
            return;
        wrapped = true;
        const QString name = QStringLiteral("KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO");
        db::sqlite::Routine r = *db::sqlite::findRoutine(name);
        auto original = r.body;
        r.body = [original](db::sqlite::Connection &c, const QVector<QVariant> &args) {
            marks().append(args.value(0).toDouble());
            return original(c, args);
        };
        db::sqlite::registerRoutine(r);
    }
    // One list serves the whole process; the constructor clears it, so counts start afresh with
    // each LabelDb.
    static QList<double> &marks()
    {
        static QList<double> m;
        return m;
    }

    LabelDb()
    {
        marks().clear();
        qputenv("ClientName", "estacao01");
        fixture.addCompany();
        base = fixture.attach();
        fixture.connection().execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(1); END;"));
    }
    ~LabelDb() { base.reset(); }

    // Returns the first column of the first row; no row and a NULL value both come back as a null
    // QVariant.
    QVariant value(const QString &sql)
    {
        const auto r = fixture.connection().execute(sql);
        return r.rows.isEmpty() ? QVariant() : r.rows[0].value(0);
    }

private:
    // Members initialise in declaration order, so this must stay above fixture.
    bool installed_ = (installOnce(), true); // before the fixture opens its connection

public:
    hostdb::Fixture fixture;
    std::unique_ptr<db::Database> base;
};

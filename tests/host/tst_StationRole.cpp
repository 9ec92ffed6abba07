// A station's login role on a hardened server database: PUBLIC keeps no EXECUTE on any
// routine and no way into public or orafce's schema, so the role has exactly what
// hostdb/pg/grants.sql gives it. With the grants the station connects (its session set-up
// calls procedures), reads the host's tables and writes the library's; without, it is refused.
#include "core/Erro.h"
#include "db/Database.h"
#include "host/U_Datamodule_Library.h"
#include "testlib/PrivatePostgres.h"
#include "testlib/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using testlib::PgDatabase;
using testlib::PgSession;

namespace {

const QString kSchemas = QStringLiteral("korvo, korvo_fis, korvo_ven, korvo_pcp, korvo_mat, korvo_pec");

QString psql()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (found.isEmpty()) {
        QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : versions)
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(v)))
                return QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(v);
    }
    return found;
}

// A login role of its own (a name that needs quoting) and a host database where PUBLIC has been
// stripped of its defaults. The database goes first: the role's grants live in it.
struct HardenedPlant {
    struct Role {
        QString server, name;
        ~Role()
        {
            if (!name.isEmpty())
                PgSession(server + QStringLiteral(" dbname=postgres"))
                    .exec(QStringLiteral("SELECT format('DROP ROLE IF EXISTS %I', $1::text)"), {name});
        }
    } role;
    PgDatabase db{PgDatabase::Content::HostDatabase};
    QString error;

    HardenedPlant()
    {
        role.server = testlib::PrivatePostgres::sharedConninfo(&error);
        if (!db.isValid())
            error = db.errorString();
        if (!error.isEmpty())
            return;
        static int count = 0;
        const QString name = QStringLiteral("balança \"%1.%2\"").arg(QCoreApplication::applicationPid()).arg(++count);
        const PgSession admin(db.conninfo());
        const auto create = admin.exec(QStringLiteral("SELECT format('CREATE ROLE %I LOGIN', $1::text)"), {name});
        if (!run(admin, create.value().toString()))
            return;
        role.name = name;
        run(admin, QStringLiteral("REVOKE EXECUTE ON ALL ROUTINES IN SCHEMA %1, public, oracle FROM PUBLIC;"
                                  "REVOKE USAGE ON SCHEMA public, oracle FROM PUBLIC;"
                                  "REVOKE SELECT ON oracle.dual FROM PUBLIC;"
                                  "INSERT INTO korvo_fis.empresa (codigo_empresa, razao_social) VALUES (1, 'Frigorífico');"
                                  "INSERT INTO korvo_ven.layout_exp (id_layout_exp, descricao) VALUES (1, 'Carcaça')")
                       .arg(kSchemas));
    }
    bool run(const PgSession &s, const QString &sql)
    {
        const auto r = s.exec(sql);
        if (!r.ok())
            error = r.error + QStringLiteral("\n  in: ") + sql;
        return r.ok();
    }
    // The role's own connection parameters: trust on the private socket, no password.
    QString stationTarget() const
    {
        QString quoted = role.name;
        quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
        return db.conninfo() + QStringLiteral(" user='%1'").arg(quoted);
    }
    // The owner's command of the README.
    testlib::ProgramRun grant() const
    {
        return testlib::runProgram(psql(), {QStringLiteral("-X"), QStringLiteral("-v"), QStringLiteral("role=") + role.name,
                                            QStringLiteral("-d"), db.conninfo(), QStringLiteral("-f"),
                                            qEnvironmentVariable("KORVO_SOURCE_DIR") + QStringLiteral("/hostdb/pg/grants.sql")});
    }
};

#define HARDENED(p)                                                                                          \
    HardenedPlant p;                                                                                         \
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error))

// A station's database, opened by the library as the station opens its own connection.
struct StationDatabase {
    db::Database database{QStringLiteral("Estacao")};
    explicit StationDatabase(const QString &target)
    {
        database.setParams(QStringList{db::Database::kFileKey + u'=' + target, QStringLiteral("DEFAULT COMPANY=1")});
        database.afterConnect = host::runSessionSetUp;
    }
    QVariant value(const QString &sql, const db::Params &p = {})
    {
        return database.connection().execute(sql, p).rows.value(0).value(0);
    }
};

struct Step {
    const char *what;
    QString sql;
};

// What a station does once connected, beside its session set-up.
QList<Step> stationSteps()
{
    return {
        {"a host table", QStringLiteral("select razao_social from korvo_fis.empresa where codigo_empresa = 1")},
        {"the traceability outbox",
         QStringLiteral("insert into korvo_mat.integracao_fila_ecotrace (id_integracao_fila_ecotrace, recurso, "
                        "json_envio, chave_idempotencia, data_criacao) values (1, 'Pesagem', '{}', 'k1', sysdate)")},
        {"the station's note of a side",
         QStringLiteral("insert into korvo_pec.carcaca_pesagem_estacao (id_registro_abate, banda, id_carcaca_pesagem, "
                        "estacao, data_pesagem, peso_lido, tara, fator, peso) values (1, 1, 1, 'ESTACAO01', sysdate, "
                        "120.5, 0, 1, 120.5)")},
        {"a sequence", QStringLiteral("select korvo_pec.sq_carcaca_pesagem.nextval from dual")},
        {"a host procedure", QStringLiteral("BEGIN KORVO_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO(1); END;")},
        {"Oracle's date arithmetic", QStringLiteral("select sysdate - (sysdate - 1.5) from dual")},
    };
}

// Connects as a station does and runs its steps: the first refusal, or empty when all ran.
QString firstRefusal(const QString &target)
{
    StationDatabase station(target);
    QString step = QStringLiteral("the session set-up");
    try {
        station.database.connection();
        for (const Step &s : stationSteps()) {
            step = QLatin1String(s.what);
            station.database.connection().execute(s.sql);
        }
    } catch (const std::exception &e) {
        return step + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class tst_StationRole : public QObject {
    Q_OBJECT
    testlib::TempFolder tmp;

private slots:
    void initTestCase()
    {
        QVERIFY2(!psql().isEmpty(), "psql not found: run scripts/bootstrap");
        // The station's installation settings: the role password its set-up requires.
        const QString ini = tmp.file(QStringLiteral("korvo_pesagem.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Database]\nRolePassword=estacao1\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        qputenv("KORVO_SETTINGS", QFile::encodeName(ini));
    }

    void withoutTheGrantsTheStationIsRefused()
    {
        HARDENED(p);
        const QString refusal = firstRefusal(p.stationTarget());
        QVERIFY2(refusal.contains(QLatin1String("permission denied")), qPrintable(refusal));
    }

    // Each part of the script is needed: taken back alone, it stops the station.
    void eachGrantIsNeeded_data()
    {
        QTest::addColumn<QString>("revoke"); // format() text, %I the role; empty: nothing taken back
        QTest::addColumn<QString>("refusal");
        QTest::newRow("none taken back") << QString() << QString();
        QTest::newRow("procedures") << "REVOKE EXECUTE ON ALL PROCEDURES IN SCHEMA korvo FROM %I"
                                    << "the session set-up: permission denied for procedure set_nls_parameters";
        QTest::newRow("host tables") << "REVOKE SELECT ON ALL TABLES IN SCHEMA korvo_fis FROM %I"
                                     << "a host table: permission denied for table empresa";
        QTest::newRow("library's tables") << "REVOKE INSERT ON ALL TABLES IN SCHEMA korvo_mat FROM %I"
                                          << "the traceability outbox: permission denied for table integracao_fila_ecotrace";
        QTest::newRow("sequences") << "REVOKE USAGE, SELECT ON ALL SEQUENCES IN SCHEMA korvo_pec FROM %I"
                                   << "a sequence: permission denied for sequence sq_carcaca_pesagem";
        QTest::newRow("date arithmetic of public") << "REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA public FROM %I"
                                                   << "Oracle's date arithmetic: permission denied for function korvo_dias_entre";
        QTest::newRow("orafce") << "REVOKE USAGE ON SCHEMA oracle FROM %I"
                                << "the session set-up: permission denied for schema oracle";
    }
    void eachGrantIsNeeded()
    {
        QFETCH(QString, revoke);
        QFETCH(QString, refusal);
        HARDENED(p);
        const testlib::ProgramRun g = p.grant();
        QVERIFY2(g.exitCode == 0, qPrintable(g.err + g.out));
        if (!revoke.isEmpty()) {
            const PgSession admin(p.db.conninfo());
            const auto statement = admin.exec(QStringLiteral("SELECT format($1::text, $2::text)"), {revoke, p.role.name});
            QVERIFY2(p.run(admin, statement.value().toString()), qPrintable(p.error));
        }
        const QString got = firstRefusal(p.stationTarget());
        if (refusal.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.startsWith(refusal), qPrintable(got));
    }

    void withTheGrantsTheStationWorks()
    {
        HARDENED(p);
        const testlib::ProgramRun g = p.grant();
        QVERIFY2(g.exitCode == 0, qPrintable(g.err + g.out));

        StationDatabase station(p.stationTarget());
        // The set-up's procedures ran: the session has its company and NLS settings.
        QCOMPARE(station.value(QStringLiteral("select korvo.pkg_korvo.get_empresa from dual")).toInt(), 1);
        QCOMPARE(station.value(QStringLiteral("select to_char(to_date('17/03/2026', 'dd/mm/yyyy'), 'dd/mm/yyyy') "
                                              "from dual"))
                     .toString(),
                 QStringLiteral("17/03/2026"));
        QCOMPARE(station.value(stationSteps().constFirst().sql).toString(), QStringLiteral("Frigorífico"));
        // Oracle's DATE - DATE in days, through the operator of public.
        QCOMPARE(station.value(QStringLiteral("select sysdate - (sysdate - 1.5) from dual")).toDouble(), 1.5);
        // The hand-off rows, through the view of the session's own.
        station.database.connection().execute(
            QStringLiteral("insert into korvo.korvo_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)"));
        QCOMPARE(station.value(QStringLiteral("select count(*) from korvo.korvo_session")).toInt(), 1);
    }

    // Without a role named the script grants nothing and says why.
    void theScriptNeedsTheRole()
    {
        HARDENED(p);
        const testlib::ProgramRun r =
            testlib::runProgram(psql(), {QStringLiteral("-X"), QStringLiteral("-d"), p.db.conninfo(), QStringLiteral("-f"),
                                         qEnvironmentVariable("KORVO_SOURCE_DIR") + QStringLiteral("/hostdb/pg/grants.sql")});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QLatin1String("name the station role")), qPrintable(r.err));
        QVERIFY_THROWS_EXCEPTION(std::exception, StationDatabase(p.stationTarget()).database.connection());
    }
};

QTEST_GUILESS_MAIN(tst_StationRole)
#include "tst_StationRole.moc"

/*
 * Sets up a host database for a test and keeps one connection to it for the fixture's whole life.
 * The constructor either adopts a connection it is handed or builds a new SQLite file in its
 * temporary folder. The add helpers and the row count then run on that same connection, as do the
 * named databases made by attach, so they share one session. The target text is what lets other
 * code open a second connection to the same data.
 */
#include "hostdb/Fixture.h"

#include "hostdb/HostRoutines.h"
#include "hostdb/Schema.h"

#include "core/Erro.h"
#include "core/TempDir.h"
#include "db/Database.h"
#include "db/sqlite/Connection.h"

#include <utility>

namespace hostdb {

Fixture::Fixture(std::unique_ptr<db::Connection> connection, const QString &target, std::shared_ptr<void> keepAlive) :
    dir_(core::privateTempDir() + QStringLiteral("/hostdb-XXXXXX")),
    target_(target),
    keepAlive_(std::move(keepAlive)),
    connection_(std::move(connection))
{
    // The folder is created even for an adopted connection, because folder() offers it to the test
    // in either case.
    if (!dir_.isValid())
        throw Erro(QStringLiteral("Não foi possível criar a pasta do banco de testes."));
    if (connection_ && connection_->driver() != db::Driver::Sqlite)
        return;
    // Registration is process-wide and happens once, so each new fixture can ask for it. It comes
    // before the database is created and also serves an adopted SQLite connection.
    registerHostRoutines();
    if (connection_)
        return;
    target_ = dir_.filePath(QStringLiteral("korvo.db"));
    connection_ = createDatabase(target_);
    // A test database need not survive a power cut: no sync on every commit.
    connection_->executeScript(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

// Members are destroyed in reverse order of declaration: the connection first, then what keeps its
// database alive, and the folder last. Reordering the fields in the class would change that.
Fixture::~Fixture() = default;

QString Fixture::params() const
{
    return db::Database::kFileKey + u'=' + target_;
}

std::unique_ptr<db::Database> Fixture::attach(const QString &name)
{
    // The handle still belongs to the fixture's connection, so the returned database must not be
    // used after the fixture is gone.
    auto d = std::make_unique<db::Database>(name);
    d->setParams(params());
    d->attachHandle(connection_->rawHandle(), connection_->driver());
    return d;
}

Id Fixture::addCompany(const Company &v) { return hostdb::addCompany(*connection_, v); }
void Fixture::addCompanyParameters(const CompanyParameters &v) { hostdb::addCompanyParameters(*connection_, v); }
Id Fixture::addEntity(const Entity &v) { return hostdb::addEntity(*connection_, v); }
Id Fixture::addProductionLine(const ProductionLine &v) { return hostdb::addProductionLine(*connection_, v); }
Id Fixture::addSpecies(const Species &v) { return hostdb::addSpecies(*connection_, v); }
Id Fixture::addWeightClass(const WeightClass &v) { return hostdb::addWeightClass(*connection_, v); }
Id Fixture::addTyping(const Typing &v) { return hostdb::addTyping(*connection_, v); }
Id Fixture::addCarcassTyping(const CarcassTyping &v) { return hostdb::addCarcassTyping(*connection_, v); }
Id Fixture::addQuality(const Quality &v) { return hostdb::addQuality(*connection_, v); }
Id Fixture::addNomenclature(const Nomenclature &v) { return hostdb::addNomenclature(*connection_, v); }
Id Fixture::addDestination(const Destination &v) { return hostdb::addDestination(*connection_, v); }
void Fixture::addSpeciesGroupTare(Id idGrupoEspecie, double tara, Id codigoEmpresa)
{
    // The company and the tare swap places here. Both are numbers that convert silently, so a
    // mix-up would still compile.
    hostdb::addSpeciesGroupTare(*connection_, idGrupoEspecie, codigoEmpresa, tara);
}
Id Fixture::addLot(const Lot &v) { return hostdb::addLot(*connection_, v); }
Id Fixture::addAnimal(const Animal &v) { return hostdb::addAnimal(*connection_, v); }
Id Fixture::addScaleSetup(const ScaleSetup &v) { return hostdb::addScaleSetup(*connection_, v); }
Id Fixture::addCarcassWeighing(const CarcassWeighing &v) { return hostdb::addCarcassWeighing(*connection_, v); }
Id Fixture::addLabelLayout(const LabelLayout &v) { return hostdb::addLabelLayout(*connection_, v); }
Id Fixture::addTraceabilityIntegration(const TraceabilityIntegration &v)
{
    return hostdb::addTraceabilityIntegration(*connection_, v);
}
void Fixture::addPendingInconsistency(const PendingInconsistency &v) { hostdb::addPendingInconsistency(*connection_, v); }
Id Fixture::addOutboxEntry(const OutboxEntry &v) { return hostdb::addOutboxEntry(*connection_, v); }
void Fixture::setConfig(const QString &arquivoBalanca) { hostdb::setConfig(*connection_, arquivoBalanca); }

void Fixture::addSessionRow(const QString &key, const QString &value, int order)
{
    insertRow(*connection_, QStringLiteral("KORVO.KORVO_SESSION"),
              {{QStringLiteral("NAME"), QStringLiteral("*BDE*") + key},
               {QStringLiteral("C_VALUE"), value},
               {QStringLiteral("N_VALUE"), order}});
}

qint64 Fixture::count(const QString &table, const QString &where)
{
    // Both values are filled in by one arg call, so a condition holding "%1", as in LIKE '%1', is
    // left as written.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1%2")
                            .arg(tableName(*connection_, table),
                                 where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    // value(0) gives an empty default when there is no row, which counts as 0.
    return connection_->executeRaw(sql, {}).rows.value(0).value(0).toLongLong();
}

} // namespace hostdb

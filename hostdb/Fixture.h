#pragma once

#include "db/Connection.h"
#include "hostdb/Rows.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace db {
class Database;
}

namespace hostdb {

// A fresh host database for one test, with its own connection: by default a new file in a
// temporary folder (removed with the fixture), built from the schema; or a database on any
// engine that someone else made (a server's). The add... helpers insert typed rows (see
// Rows.h); ids of 0 take the next free value.
//
//   hostdb::Fixture f;
//   f.addCompany();  f.addCompanyParameters();
//   const auto lot = f.addLot({.cabecas = 2});
//   f.addAnimal({.idLoteAbate = lot, .idEspecie = f.addSpecies()});
//   auto base = f.attach();            // "Data_Base" on the fixture's session
class Fixture {
public:
    // Without a connection, a new file in the fixture's folder. With one, a host database
    // already built on its engine: `connection` is open on it, `target` opens it again (a file
    // or a server's parameters), `keepAlive` owns the database and goes after the connection.
    explicit Fixture(std::unique_ptr<db::Connection> connection = {}, const QString &target = {},
                     std::shared_ptr<void> keepAlive = {});
    virtual ~Fixture();
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    // What opens the database again: its file, or the server's parameters.
    QString target() const { return target_; }
    // A private folder for the test's own files, removed with the fixture.
    QString folder() const { return dir_.path(); }
    db::Connection &connection() { return *connection_; }
    db::Driver driver() const { return connection_->driver(); }
    // The session handle the host would hand over (sqlite3*, PGconn*).
    void *handle() const { return connection_->rawHandle(); }

    // A named database on the fixture's session handle, the way the host hands its session
    // over; its parameter list names the file, so it can open second connections.
    std::unique_ptr<db::Database> attach(const QString &name = QStringLiteral("Data_Base"));
    // The parameter list that opens this database ("DATABASE NAME=<target>").
    QString params() const;

    Id addCompany(const Company &v = {});
    void addCompanyParameters(const CompanyParameters &v = {});
    Id addEntity(const Entity &v = {});
    Id addProductionLine(const ProductionLine &v = {});
    Id addSpecies(const Species &v = {});
    Id addWeightClass(const WeightClass &v);
    Id addTyping(const Typing &v = {});
    Id addCarcassTyping(const CarcassTyping &v = {});
    Id addQuality(const Quality &v = {});
    Id addNomenclature(const Nomenclature &v = {});
    Id addDestination(const Destination &v = {});
    void addSpeciesGroupTare(Id idGrupoEspecie, double tara, Id codigoEmpresa = 1);
    Id addLot(const Lot &v = {});
    Id addAnimal(const Animal &v);
    Id addScaleSetup(const ScaleSetup &v = {});
    Id addCarcassWeighing(const CarcassWeighing &v);
    Id addLabelLayout(const LabelLayout &v);
    Id addTraceabilityIntegration(const TraceabilityIntegration &v = {});
    void addPendingInconsistency(const PendingInconsistency &v = {});
    Id addOutboxEntry(const OutboxEntry &v = {});
    void setConfig(const QString &arquivoBalanca);
    // Session hand-off row for the plug-in (name "*BDE*" + key).
    void addSessionRow(const QString &key, const QString &value, int order);

    // Counts rows of a table ("KORVO_PEC.CARCACA_PESAGEM"), optionally with a condition in the
    // engine's own SQL.
    qint64 count(const QString &table, const QString &where = {});

private:
    QTemporaryDir dir_;
    QString target_;
    std::shared_ptr<void> keepAlive_;
    std::unique_ptr<db::Connection> connection_;
};

} // namespace hostdb

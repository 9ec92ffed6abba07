#pragma once

// The plant a station test weighs on: one company with its parameters and production line,
// cattle with a light and a heavy weight class, the code tables a classified side points to,
// the database handed over as "Data_Base" with company 1 set on its session and, on request,
// the station's terminal name, its settings file and a per-carcass label. On any engine: it
// works through the fixture it is given. Lots and animals are each test's own; addLot and
// addClassified fill in what they have in common.

#include "hostdb/Fixture.h"
#include "weighing/Recording.h"

#include "db/Query.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <memory>
#include <optional>

namespace db {
class Database;
}

namespace testlib {

// A label with the carcass row's id and both sides' weights: "ETQ <id> <peso1>/<peso2>".
hostdb::LabelLayout carcassLabel();

struct StationPlantOptions {
    QDate day{2026, 3, 17};
    // Empty: the company has no parameter row.
    std::optional<hostdb::CompanyParameters> parameters = hostdb::CompanyParameters{};
    // Printed for every carcass to StationPlant::labelFile (the parameters name it).
    std::optional<hostdb::LabelLayout> label{};
    double heavyFrom = 190; // kg of both sides: "Leve" below, "Pesado" from here
    hostdb::Id speciesGroup = 1;
    QByteArray clientName{};   // the station's terminal name (ClientName); empty leaves it alone
    QByteArray rolePassword{}; // set: a private settings file with it, named by KORVO_SETTINGS
};

class StationPlant {
public:
    explicit StationPlant(hostdb::Fixture &fixture, const StationPlantOptions &o = {});
    // The plant keeps the fixture.
    explicit StationPlant(std::unique_ptr<hostdb::Fixture> fixture, const StationPlantOptions &o = {});
    ~StationPlant();
    StationPlant(const StationPlant &) = delete;
    StationPlant &operator=(const StationPlant &) = delete;

    // A lot of the plant's day unless `l` gives its own date.
    hostdb::Id addLot(hostdb::Lot l = {});
    // A classified animal of `lot`, waiting for the scale since `classified` on the plant's day:
    // of the plant's species, typing and quality unless `a` names its own.
    hostdb::Id addClassified(hostdb::Id lot, QTime classified, hostdb::Animal a = {});

    hostdb::Fixture &f;
    const QDate day;
    std::unique_ptr<db::Database> base;
    QString labelFile; // with a label only
    hostdb::Id boi = 0, leve = 0, pesado = 0;
    hostdb::Id mi = 0, grax = 0, dif = 0; // typings: internal market, rendering, final inspection
    hostdb::Id boa = 0, tc = 0, sif = 0;  // quality, carcass typing, destination

private:
    void build(const StationPlantOptions &o);
    std::unique_ptr<hostdb::Fixture> owned_;
};

// One station's recording statements on a named database, wired the way the station wires
// them, recording the queue head of `day` through the recording unit.
struct SideRecorder {
    QString base;
    QDate day;
    db::UpdateSql upd;
    db::Query grava, total, classif, log;
    weighing::QueueHead head;
    weighing::SideValues values; // company 1, minimum 30 kg
    int beeps = 0;
    double id = 0; // the carcass row of the last side filled

    explicit SideRecorder(const QDate &day, const QString &name = QStringLiteral("Data_Base"));

    // The queue head as the station reads it right before recording; Erro on an empty queue.
    void readHead();
    weighing::Outcome record(double peso, const QStringList &leituras = {QStringLiteral("E0120500")});
    weighing::Outcome recordHead(double peso);

    // The station's whole recording step (recordSide) of the head as last read, from the
    // scale's reading `lido`, as station `estacao`; `lado` holds the side as recorded.
    weighing::Outcome weigh(double lido, const QString &estacao = QStringLiteral("ESTACAO01"));
    weighing::LockedSide lado;

private:
    const weighing::LockedSide *locked_ = nullptr;
};

} // namespace testlib

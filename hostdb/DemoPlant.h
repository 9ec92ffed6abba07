#pragma once

#include "hostdb/Rows.h"

#include <QDate>
#include <QString>

namespace hostdb {

struct DemoPlantOptions {
    // Station name that keys the scale set-up (what the station computes as its terminal name).
    QString stationName = QStringLiteral("ESTACAO01");
    // The station's TCP scale on 127.0.0.1.
    int scalePort = 4001;
    // A serial scale on this device instead (a pseudo-terminal in tests), when not empty.
    QString scaleSerialPort{};
    // The scale set-up's wait before each frame is handled (TempoEspera), in milliseconds.
    int scaleWaitMs = 0;
    // Traceability service base URL (a local simulator); empty: no ECOTRACE integration rows.
    QString traceabilityUrl{};
    QString traceabilityUser = QStringLiteral("demo@frigorifico.example");
    QString traceabilityPassword = QStringLiteral("demo");
    // Per-carcass label destination (a file or device); empty: the plant prints no labels.
    QString labelPort{};
    // Slaughter day; invalid: the engine clock's date.
    QDate slaughterDate{};
};

struct DemoPlantSummary {
    int lots = 0;
    int animals = 0;
    int pendingSides = 0;  // classified sides waiting for the scale
    int weighedSides = 0;  // sides already weighed earlier in the day
    Id codigoEmpresa = 1;
    QString stationName{};
};

// Creates `file` (which must not exist) with one realistic slaughter day of one company: several
// open lots of the day with classified animals whose sides wait for the scale (the first lot
// partly weighed already), weight classes per species, typings, qualities, tares and discount
// rules, the station's TCP scale set-up, label layouts and, when a URL is given, the ECOTRACE
// integration. The same seed and options give the same content. One transaction.
DemoPlantSummary createDemoPlant(const QString &file, quint64 seed, const DemoPlantOptions &options = {});

// The same plant written into an empty host database that already has the host's schema, on
// either engine (a PostgreSQL database loaded with hostdb/pg, say).
DemoPlantSummary fillDemoPlant(db::Connection &c, quint64 seed, const DemoPlantOptions &options = {});

// The scale set-up of one more station (options.stationName, with the options' scale), for a
// station that joins a plant made before. No transaction of its own.
void addDemoStation(db::Connection &c, const DemoPlantOptions &options, Id codigoEmpresa = 1);

} // namespace hostdb

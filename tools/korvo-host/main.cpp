// The host stand-in: opens (or creates) the host database, leaves the hand-off rows in the
// session table, loads the weighing plug-in and drives its three exports the way the host
// ERP does.
#include "korvo_pesagem.h"

#include "core/Format.h"
#include "db/sqlite/Connection.h"
#include "db/sqlite/OracleDialect.h"
#include "hostdb/HostRoutines.h"
#include "hostdb/Rows.h"
#include "hostdb/Schema.h"
#if KORVO_HAS_LOOKUP
#include "db/Database.h"
#include "lookup/CommandLine.h"
#endif
#if __has_include("hostdb/DemoPlant.h")
#include "hostdb/DemoPlant.h"
#define KORVO_HAS_DEMO_PLANT 1
#endif

#include "EcoTraceSim.h"
#include "ScaleSimulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum ExitCode {
    kOk = 0,
    kUsage = 2,
    kDatabaseFailed = 3,
    kLoadFailed = 4,
    kSymbolMissing = 5,
    kCallFailed = 6,
    kNotAvailable = 7,
    kLineFailed = 8,
};

struct Options {
    QString database;
    QString plugin;
    bool modal = true;
    int language = 1;
    int company = 1;
    int seed = 1;
    QString station;
    int closeAfterMs = 0;
    // Other commands than the normal opening of the station.
    enum class Command { Station, Lookup, Auto } command = Command::Station;
    QString lookupKind;
    QString lookupSql;
    int autoSides = 0;
    bool databaseGiven = false;
    int deadlineS = 0; // --auto: 0 = from the number of sides
    // Set-up of a new demo plant.
    int scalePort = 0; // 0: the plant's default
    QString traceabilityUrl;
    QString labelPort;
    QString screenshot; // --auto: the station mid-run, as a PNG
    // --auto: how the simulated scale is linked and paced, and faults to run into.
    bool serialScale = false;
    int scaleDrops = 0; // the scale's link pulled this many times during the run
    int frameMs = 0; // 0: the simulator's own pace
    QVector<double> weights;
    int waitMs = 0;  // the scale set-up's wait before each frame
    bool labelStall = false;
    // --auto: the traceability service misbehaves, for the whole run or its first seconds.
    QString serviceFault;
    int serviceFaultS = 0; // 0: the whole run
};

void fail(const QString &text)
{
    std::fprintf(stderr, "korvo-host: %s\n", qUtf8Printable(text));
}

// Reads the program's arguments (without Qt's own options); --help and an unknown option end
// the program here.
bool parseOptions(const QStringList &arguments, Options &o)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Host stand-in: hands a database session to the weighing plug-in "
                                               "and opens the carcass weighing station."));
    p.addHelpOption();
    const QCommandLineOption database({QStringLiteral("d"), QStringLiteral("database")},
                                      QStringLiteral("Host database file (created with the demo plant when missing)."),
                                      QStringLiteral("file"), QStringLiteral("korvo-demo.db"));
    // Not "--plugin": QGuiApplication takes that one for itself.
    const QCommandLineOption plugin(QStringLiteral("plugin-file"),
                                    QStringLiteral("Plug-in to load (default: libkorvo_pesagem.so beside this program)."),
                                    QStringLiteral("file"));
    const QCommandLineOption nonModal(QStringLiteral("non-modal"), QStringLiteral("Open the station without waiting."));
    const QCommandLineOption language(QStringLiteral("language"),
                                      QStringLiteral("LANGUAGE handed over: 1 Portuguese, 2 Spanish, 3 English."),
                                      QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption station(QStringLiteral("station"),
                                     QStringLiteral("Station name (sets ClientName for the plug-in)."),
                                     QStringLiteral("name"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("DEFAULT COMPANY handed over."),
                                     QStringLiteral("code"), QStringLiteral("1"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the demo plant of a new database."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"),
                                        QStringLiteral("Close every window the plug-in opens after this many "
                                                       "milliseconds (unattended runs)."),
                                        QStringLiteral("ms"));
    const QCommandLineOption lookup(QStringLiteral("lookup"),
                                    QStringLiteral("Open a lookup dialog (5, 2, 1, report, report-multi) over the "
                                                   "SELECT given as argument and print the choice."),
                                    QStringLiteral("kind"));
    const QCommandLineOption autoRun(QStringLiteral("auto"),
                                     QStringLiteral("Weigh N sides headless from a simulated scale."),
                                     QStringLiteral("n"));
    const QCommandLineOption deadline(QStringLiteral("deadline"),
                                      QStringLiteral("With --auto: give up after this many seconds."),
                                      QStringLiteral("s"));
    const QCommandLineOption scalePort(QStringLiteral("scale-port"),
                                       QStringLiteral("TCP port on 127.0.0.1 of the scale of a new demo plant."),
                                       QStringLiteral("port"));
    const QCommandLineOption traceabilityUrl(QStringLiteral("traceability-url"),
                                             QStringLiteral("Traceability service of a new demo plant."),
                                             QStringLiteral("url"));
    const QCommandLineOption labelPort(QStringLiteral("label-port"),
                                       QStringLiteral("Label destination (file or device) of a new demo plant."),
                                       QStringLiteral("path"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("With --auto: save the station halfway through as a PNG."),
                                        QStringLiteral("file"));
    const QCommandLineOption scaleLink(QStringLiteral("scale"),
                                       QStringLiteral("With --auto: the scale's link, serial (a pseudo-terminal) or tcp."),
                                       QStringLiteral("link"), QStringLiteral("tcp"));
    const QCommandLineOption scaleDrops(
        QStringLiteral("scale-drops"),
        QStringLiteral("With --auto: pull the scale's link this many times while sides hang still (the "
                       "pseudo-terminal closed and made again at the same path, the TCP server restarted)."),
        QStringLiteral("n"));
    const QCommandLineOption frameMs(QStringLiteral("frame-ms"),
                                     QStringLiteral("With --auto: milliseconds between the scale's frames."),
                                     QStringLiteral("ms"));
    const QCommandLineOption weights(QStringLiteral("weights"),
                                     QStringLiteral("With --auto: the sides' weights in order, comma-separated (kg)."),
                                     QStringLiteral("list"));
    const QCommandLineOption waitMs(QStringLiteral("wait-ms"),
                                    QStringLiteral("With --auto: the scale set-up's wait before each frame (ms)."),
                                    QStringLiteral("ms"));
    const QCommandLineOption labelFault(QStringLiteral("label-fault"),
                                       QStringLiteral("With --auto: \"stall\" gives the labels a destination that "
                                                      "never reads; the run checks the station gives up in time."),
                                       QStringLiteral("fault"));
    const QCommandLineOption serviceFault(
        QStringLiteral("service-fault"),
        QStringLiteral("With --auto: the traceability service hangs, refuses, errors, answers garbage or "
                       "success-false, or loses its replies (lost-reply), for the whole run or its first SECONDS."),
        QStringLiteral("mode[:seconds]"));
    p.addOptions({database, plugin, nonModal, language, station, company, seed, closeAfter, lookup, autoRun,
                  deadline, scalePort, traceabilityUrl, labelPort, screenshot, scaleLink, scaleDrops, frameMs, weights,
                  waitMs, labelFault, serviceFault});
    p.addPositionalArgument(QStringLiteral("select"), QStringLiteral("The statement of --lookup."), QStringLiteral("[select]"));
    p.process(arguments);

    bool ok = true;
    auto number = [&](const QCommandLineOption &opt, int &out) {
        bool isNumber = false;
        out = p.value(opt).toInt(&isNumber);
        if (!isNumber) {
            fail(QStringLiteral("--%1 needs a whole number").arg(opt.names().constLast()));
            ok = false;
        }
    };
    // A whole number of at least `least`; `what` says so when it is not.
    auto numberAtLeast = [&](const QCommandLineOption &opt, int &out, int least, const QString &what) {
        number(opt, out);
        if (ok && out < least) {
            fail(what);
            ok = false;
        }
    };
    o.database = p.value(database);
    o.databaseGiven = p.isSet(database);
    if (p.isSet(scalePort))
        number(scalePort, o.scalePort);
    o.traceabilityUrl = p.value(traceabilityUrl);
    o.labelPort = p.value(labelPort);
    o.screenshot = p.value(screenshot);
    o.plugin = p.isSet(plugin) ? p.value(plugin)
                               : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkorvo_pesagem.so"));
    o.modal = !p.isSet(nonModal);
    number(language, o.language);
    number(company, o.company);
    number(seed, o.seed);
    o.station = p.value(station);
    if (p.isSet(closeAfter))
        number(closeAfter, o.closeAfterMs);
    if (p.isSet(lookup)) {
        o.command = Options::Command::Lookup;
        o.lookupKind = p.value(lookup);
        if (p.positionalArguments().size() != 1) {
            fail(QStringLiteral("--lookup needs the SELECT as its one argument"));
            ok = false;
        } else {
            o.lookupSql = p.positionalArguments().constFirst();
        }
    } else if (p.isSet(autoRun)) {
        o.command = Options::Command::Auto;
        numberAtLeast(autoRun, o.autoSides, 1, QStringLiteral("--auto needs at least one side"));
        if (p.isSet(deadline))
            number(deadline, o.deadlineS);
        const QString link = p.value(scaleLink);
        if (link != QLatin1String("serial") && link != QLatin1String("tcp")) {
            fail(QStringLiteral("--scale is serial or tcp"));
            ok = false;
        }
        o.serialScale = link == QLatin1String("serial");
        if (p.isSet(scaleDrops))
            numberAtLeast(scaleDrops, o.scaleDrops, 0, QStringLiteral("--scale-drops needs a number of drops"));
        if (p.isSet(frameMs))
            numberAtLeast(frameMs, o.frameMs, 1, QStringLiteral("--frame-ms needs at least 1"));
        if (p.isSet(waitMs))
            number(waitMs, o.waitMs);
        if (p.isSet(weights)) {
            for (const QString &w : p.value(weights).split(u',', Qt::SkipEmptyParts)) {
                bool isNumber = false;
                const double kg = w.trimmed().toDouble(&isNumber);
                if (!isNumber || kg <= 0) {
                    fail(QStringLiteral("--weights: \"%1\" is not a weight in kg").arg(w));
                    ok = false;
                    break;
                }
                o.weights << kg;
            }
        }
        if (p.isSet(serviceFault)) {
            const QStringList parts = p.value(serviceFault).split(u':');
            static const QStringList modes{QStringLiteral("hang"), QStringLiteral("refuse"), QStringLiteral("error"),
                                           QStringLiteral("garbage"), QStringLiteral("success-false"),
                                           QStringLiteral("lost-reply")};
            o.serviceFault = parts.value(0);
            bool isNumber = parts.size() == 1;
            if (parts.size() == 2)
                o.serviceFaultS = parts[1].toInt(&isNumber);
            if (!modes.contains(o.serviceFault) || !isNumber || parts.size() > 2 || o.serviceFaultS < 0) {
                fail(QStringLiteral("--service-fault is one of %1, optionally followed by :SECONDS")
                         .arg(modes.join(QStringLiteral(", "))));
                ok = false;
            }
        }
        if (p.isSet(labelFault)) {
            o.labelStall = p.value(labelFault) == QLatin1String("stall");
            if (!o.labelStall) {
                fail(QStringLiteral("--label-fault knows only \"stall\""));
                ok = false;
            }
        }
    } else if (!p.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().constFirst()));
        ok = false;
    }
    return ok;
}

// The host's own session: NLS settings and company set, then the rows the plug-in takes over.
std::unique_ptr<db::sqlite::Connection> openHostSession(const Options &o)
{
    if (!QFileInfo::exists(o.database)) {
#if KORVO_HAS_DEMO_PLANT
        std::fprintf(stdout, "korvo-host: creating %s with the demo plant (seed %d)\n", qUtf8Printable(o.database),
                     o.seed);
        hostdb::DemoPlantOptions plant;
        if (o.scalePort > 0)
            plant.scalePort = o.scalePort;
        plant.traceabilityUrl = o.traceabilityUrl;
        plant.labelPort = o.labelPort;
        hostdb::createDemoPlant(o.database, static_cast<quint32>(o.seed), plant);
#else
        // No demo plant in this build: the schema and the company.
        std::fprintf(stdout, "korvo-host: creating %s (schema and company only)\n", qUtf8Printable(o.database));
        auto created = hostdb::createDatabase(o.database);
        hostdb::addCompany(*created, {.codigoEmpresa = o.company});
#endif
    }
    auto c = db::sqlite::Connection::open(o.database);
    c->execute(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
    db::Params company;
    company.set(QStringLiteral("empresa"), double(o.company));
    c->execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"), company);

    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("DATABASE NAME"), QFileInfo(o.database).absoluteFilePath()},
        {QStringLiteral("OPEN MODE"), QStringLiteral("READ/WRITE")},
        {QStringLiteral("SQLPASSTHRU MODE"), QStringLiteral("SHARED AUTOCOMMIT")},
        {QStringLiteral("LANGUAGE"), QString::number(o.language)},
        {QStringLiteral("DEFAULT COMPANY"), QString::number(o.company)},
    };
    int order = 0;
    for (const auto &[key, value] : rows)
        c->executeRaw(QStringLiteral("INSERT INTO \"KORVO.KORVO_SESSION\" (NAME, C_VALUE, N_VALUE) VALUES (?1, ?2, ?3)"),
                      {QString(QStringLiteral("*BDE*") + key), value, ++order});
    return c;
}

// For unattended runs: whatever the plug-in shows gets closed after a while.
void closeWindowsPeriodically(int ms)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->close();
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    });
    timer->start(ms);
}

struct Plugin {
    void *handle = nullptr;
    DBSyncFn dbSync = nullptr;
    Ex_F_PesagemAbateNovoFn openStation = nullptr;
    LibExitFn libExit = nullptr;
    ~Plugin()
    {
        if (handle)
            dlclose(handle);
    }
};

int loadPlugin(const QString &file, Plugin &plugin)
{
    if (!QFileInfo::exists(file)) {
        fail(QStringLiteral("plug-in not found: %1").arg(file));
        return kLoadFailed;
    }
    plugin.handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle) {
        fail(QStringLiteral("cannot load the plug-in %1: %2").arg(file, QString::fromLocal8Bit(dlerror())));
        return kLoadFailed;
    }
    auto resolve = [&](const char *name) -> void * {
        dlerror();
        void *sym = dlsym(plugin.handle, name);
        if (!sym)
            fail(QStringLiteral("the plug-in %1 does not export %2").arg(file, QLatin1String(name)));
        return sym;
    };
    plugin.dbSync = reinterpret_cast<DBSyncFn>(resolve("DBSync"));
    plugin.openStation = reinterpret_cast<Ex_F_PesagemAbateNovoFn>(resolve("Ex_F_PesagemAbateNovo"));
    plugin.libExit = reinterpret_cast<LibExitFn>(resolve("LibExit"));
    if (!plugin.dbSync || !plugin.openStation || !plugin.libExit)
        return kSymbolMissing;
    return kOk;
}

int runStation(const Options &o, std::unique_ptr<db::sqlite::Connection> session)
{
    Plugin plugin;
    if (const int rc = loadPlugin(o.plugin, plugin); rc != kOk)
        return rc;
    const char *step = "DBSync";
    try {
        plugin.dbSync(nullptr, session->handle(), nullptr);
        step = "Ex_F_PesagemAbateNovo";
        plugin.openStation(nullptr, o.modal);
        if (!o.modal) {
            // The station stays open until the operator closes it.
            bool anyVisible = false;
            for (QWidget *w : QApplication::topLevelWidgets())
                anyVisible = anyVisible || w->isVisible();
            if (anyVisible)
                QApplication::exec();
        }
        step = "LibExit";
        plugin.libExit();
    } catch (const std::exception &e) {
        fail(QStringLiteral("%1 failed: %2").arg(QLatin1String(step), QString::fromUtf8(e.what())));
        session.reset();
        return kCallFailed;
    }
    // The plug-in's engine code is registered on our session handle: close the session while
    // that code is still mapped, then unload.
    session.reset();
    std::fprintf(stdout, "korvo-host: station session ended\n");
    return kOk;
}

int runLookup(const Options &o, db::sqlite::Connection &session)
{
#if KORVO_HAS_LOOKUP
    // The host's own screens use the lookup dialogs on the host's session.
    db::Database base(QStringLiteral("Data_Base"));
    base.attachHandle(session.handle());
    try {
        const QVariant result = lookup::runLookupFromCommandLine(o.lookupKind, o.lookupSql);
        std::fprintf(stdout, "%s\n", qUtf8Printable(lookup::lookupResultText(result)));
    } catch (const std::exception &e) {
        fail(QStringLiteral("lookup failed: %1").arg(QString::fromUtf8(e.what())));
        return kCallFailed;
    }
    return kOk;
#else
    Q_UNUSED(o);
    Q_UNUSED(session);
    fail(QStringLiteral("--lookup is not available in this build"));
    return kNotAvailable;
#endif
}

// ---- The headless line: a simulated scale and traceability service, labels caught on a FIFO ----

// Side cycle of the simulated hook in --auto: quicker than a real line, same shape.
constexpr int kAutoEmptyMs = 600;
constexpr int kAutoSettleMs = 700;
constexpr int kAutoStableMs = 1300;
constexpr double kAutoMinSide = 95;
constexpr double kAutoMaxSide = 165;
// --scale-drops: how long after a side settles its link is pulled, and for how long.
constexpr int kAutoDropAfterMs = 450;
constexpr int kAutoDropDownMs = 250;
// Half the scale step: the station rounds to 0.1 kg on the database.
constexpr double kWeightTolerance = 0.051;

struct SettledSide {
    int side = 0;
    double weight = 0;
    qint64 atNs = 0;
};

struct RecordedSide {
    qint64 idRegistro = 0;
    int banda = 0; // 1 = A, 2 = B
    qint64 committedNs = -1;
    int simSide = 0;
    double hung = 0;
    qint64 settledNs = 0;
};

// Commits that touched the slaughter register, timed as they happen on the shared handle.
struct CommitWatch {
    QElapsedTimer *clock = nullptr;
    bool registerTouched = false;
    std::deque<qint64> commits;
    bool dirty = false;

    static void onUpdate(void *self, int, const char *, const char *table, sqlite3_int64)
    {
        auto *w = static_cast<CommitWatch *>(self);
        if (qstrcmp(table, "KORVO_PEC.REGISTRO_ABATE") == 0)
            w->registerTouched = true;
    }
    static int onCommit(void *self)
    {
        auto *w = static_cast<CommitWatch *>(self);
        if (w->registerTouched) {
            w->commits.push_back(w->clock->nsecsElapsed());
            w->dirty = true;
        }
        w->registerTouched = false;
        return 0;
    }
    static void onRollback(void *self) { static_cast<CommitWatch *>(self)->registerTouched = false; }
};

QSet<QPair<qint64, int>> weighedSides(db::sqlite::Connection &c)
{
    QSet<QPair<qint64, int>> out;
    const auto r = c.executeRaw(QStringLiteral("SELECT ID_REGISTRO_ABATE, DATA_PESAGEM_BANDA_A IS NOT NULL, "
                                               "DATA_PESAGEM_BANDA_B IS NOT NULL FROM \"KORVO_PEC.REGISTRO_ABATE\" "
                                               "WHERE DATA_PESAGEM_BANDA_A IS NOT NULL OR DATA_PESAGEM_BANDA_B IS NOT NULL"),
                                {});
    for (const auto &row : r.rows) {
        if (row[1].toInt())
            out.insert({row[0].toLongLong(), 1});
        if (row[2].toInt())
            out.insert({row[0].toLongLong(), 2});
    }
    return out;
}

qint64 countRows(db::sqlite::Connection &c, const QString &table)
{
    return c.executeRaw(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table), {}).rows.value(0).value(0).toLongLong();
}

// The net weight the station must record for a side hung at `hung` kg: the discount rule of the
// lot's purchasing agent (else the general one), rounded to the scale step, less the tare of the
// species group. Worked out here from the plant's tables, independently of the station.
double expectedNet(db::sqlite::Connection &c, qint64 idRegistro, double hung, QString &why)
{
    const auto head = c.executeRaw(
        QStringLiteral("SELECT o.ID_ENTIDADE_ACESSOR, r.SEXO, e.ID_GRUPO_ESPECIE, r.CODIGO_EMPRESA "
                       "FROM \"KORVO_PEC.REGISTRO_ABATE\" r JOIN \"KORVO_PEC.LOTE_ABATE\" l ON l.ID_LOTE_ABATE = r.ID_LOTE_ABATE "
                       "LEFT JOIN \"KORVO_PEC.ORDEM_COMPRA_GADO\" o ON o.ID_ORDEM_COMPRA_GADO = l.ID_ORDEM_COMPRA_GADO "
                       "JOIN \"KORVO_PEC.ESPECIE_GADO\" e ON e.ID_ESPECIE_GADO = r.ID_ESPECIE "
                       "WHERE r.ID_REGISTRO_ABATE = ?1"),
        {idRegistro});
    if (head.rows.isEmpty()) {
        why = QStringLiteral("animal %1 not found").arg(idRegistro);
        return -1;
    }
    const auto &h = head.rows[0];
    auto rule = c.executeRaw(QStringLiteral("SELECT TIPO_FATOR, FATOR, K, FATOR_MACHO, FATOR_FEMEA "
                                            "FROM \"KORVO_PEC.PARAMETRO_PESAGEM_ASSESSOR\" WHERE ID_ENTIDADE = ?1 "
                                            "AND ATIVO = 1 AND HABILITA_PROCESSO = 1"),
                             {h[0]});
    if (rule.rows.isEmpty())
        rule = c.executeRaw(QStringLiteral("SELECT TIPO_FATOR, FATOR, K, FATOR_MACHO, FATOR_FEMEA "
                                           "FROM \"KORVO_PEC.PARAMETRO_PESAGEM\" WHERE ATIVO = 1 AND HABILITA_PROCESSO = 1"),
                            {});
    double peso = hung;
    if (!rule.rows.isEmpty()) {
        const auto &r = rule.rows[0];
        const QString tipo = r[0].toString();
        const double fator = r[1].toDouble(), k = r[2].toDouble();
        if (tipo == QLatin1String("K") && peso > 3.0 * fator)
            peso -= fator;
        else if (tipo == QLatin1String("P") && peso * (fator / 100.0) * 3.0 < peso)
            peso -= peso * (fator * k / 100.0);
        else if (tipo == QLatin1String("A") && peso * (fator / 100.0) * 3.0 < peso)
            peso -= std::nearbyint(peso * (h[1].toString() == QLatin1String("M") ? r[3].toDouble() : r[4].toDouble()))
                    / 100.0;
    }
    peso = std::round(peso * 10.0) / 10.0;
    const auto tare = c.executeRaw(QStringLiteral("SELECT TARA FROM \"KORVO_PEC.TARA_GRUPO_ESPECIE\" "
                                                  "WHERE ID_GRUPO_ESPECIE = ?1 AND CODIGO_EMPRESA = ?2"),
                                   {h[2], h[3]});
    if (tare.rows.isEmpty()) {
        why = QStringLiteral("no tare for the species group of animal %1").arg(idRegistro);
        return -1;
    }
    return peso - tare.rows[0][0].toDouble();
}

double percentileMs(QVector<qint64> ns, double p)
{
    if (ns.isEmpty())
        return 0;
    std::sort(ns.begin(), ns.end());
    // Nearest rank.
    const auto rank = static_cast<qsizetype>(std::ceil(p / 100.0 * static_cast<double>(ns.size())));
    return static_cast<double>(ns[std::clamp<qsizetype>(rank, 1, ns.size()) - 1]) / 1e6;
}

int runAuto(const Options &o)
{
    const int wanted = o.autoSides;
    QTemporaryDir work;
    if (!work.isValid()) {
        fail(QStringLiteral("cannot create a working folder"));
        return kDatabaseFailed;
    }
    Options opt = o;
    if (!opt.databaseGiven)
        opt.database = work.filePath(QStringLiteral("plant.db"));
    if (QFileInfo::exists(opt.database)) {
        fail(QStringLiteral("--auto weighs on a fresh plant: %1 exists already").arg(opt.database));
        return kUsage;
    }

    // The traceability service, on its own thread.
    hostdb::DemoPlantOptions plantOptions;
    ecotracesim::Simulator trace(ecotracesim::Options{.user = plantOptions.traceabilityUser.toStdString(),
                                                      .password = plantOptions.traceabilityPassword.toStdString()});
    try {
        trace.start();
    } catch (const std::exception &e) {
        fail(QStringLiteral("traceability simulator: %1").arg(QString::fromUtf8(e.what())));
        return kDatabaseFailed;
    }

    // The scale: frames the station's TCP set-up of the demo plant reads.
    scalesim::Options so;
    so.layout.startChar = 2;
    so.layout.length = 12;
    so.layout.stablePos = 1;
    so.layout.weightPos = 2;
    so.layout.weightLen = 6;
    so.layout.decimals = 1;
    so.profile.minWeight = kAutoMinSide;
    so.profile.maxWeight = kAutoMaxSide;
    so.profile.emptyMs = kAutoEmptyMs;
    so.profile.settleMs = kAutoSettleMs;
    so.profile.stableMs = kAutoStableMs;
    so.profile.sides = wanted;
    so.profile.seed = static_cast<quint32>(o.seed);
    so.profile.weights = o.weights;
    if (o.frameMs > 0)
        so.frameIntervalMs = o.frameMs;
    scalesim::Simulator scale(so);
    QString scaleDevice;
    if (o.serialScale) {
        // The station opens a link at a fixed path: a pulled cable comes back there.
        scale.setPtyLink(work.filePath(QStringLiteral("scale-tty")));
        if (!scale.openPty().isEmpty())
            scaleDevice = work.filePath(QStringLiteral("scale-tty"));
        if (scaleDevice.isEmpty()) {
            fail(QStringLiteral("the scale simulator cannot open a pseudo-terminal"));
            return kDatabaseFailed;
        }
    } else if (!scale.listenTcp(QHostAddress::LocalHost, 0)) {
        fail(QStringLiteral("the scale simulator cannot listen on loopback"));
        return kDatabaseFailed;
    } else {
        scaleDevice = QStringLiteral("127.0.0.1:%1").arg(scale.tcpPort());
    }

    // Labels go to a FIFO: the station opens it as its file port for every label, and every
    // label is kept here, also copied to labels.prn.
    const QString fifo = work.filePath(QStringLiteral("labels"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        fail(QStringLiteral("cannot create the label FIFO"));
        return kDatabaseFailed;
    }
    // Read-write, so the FIFO always has a reader and never reports end of file.
    const int labelFd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (labelFd < 0) {
        fail(QStringLiteral("cannot open the label FIFO"));
        return kDatabaseFailed;
    }
    QByteArray labels;
    QFile labelCopy(work.filePath(QStringLiteral("labels.prn")));
    if (!labelCopy.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1; labels are checked all the same").arg(labelCopy.fileName()));
    auto drainLabels = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(labelFd, buf, sizeof buf)) > 0) {
            labels.append(buf, n);
            labelCopy.write(buf, n);
        }
    };
    QSocketNotifier labelNotifier(labelFd, QSocketNotifier::Read);
    QObject::connect(&labelNotifier, &QSocketNotifier::activated, drainLabels);

    // A stalled printer: a FIFO nobody ever reads.
    const QString stalled = work.filePath(QStringLiteral("stalled-printer"));
    if (o.labelStall && ::mkfifo(QFile::encodeName(stalled).constData(), 0600) != 0) {
        fail(QStringLiteral("cannot create the stalled label FIFO"));
        ::close(labelFd);
        return kDatabaseFailed;
    }

    plantOptions.scalePort = o.serialScale ? 0 : scale.tcpPort();
    plantOptions.scaleSerialPort = o.serialScale ? scaleDevice : QString();
    plantOptions.scaleWaitMs = o.waitMs;
    plantOptions.traceabilityUrl = QString::fromStdString(trace.baseUrl());
    plantOptions.labelPort = o.labelStall ? stalled : fifo;
    hostdb::DemoPlantSummary plant;
    std::unique_ptr<db::sqlite::Connection> session;
    try {
        plant = hostdb::createDemoPlant(opt.database, static_cast<quint64>(o.seed), plantOptions);
        session = openHostSession(opt);
    } catch (const std::exception &e) {
        fail(QStringLiteral("host database %1: %2").arg(opt.database, QString::fromUtf8(e.what())));
        ::close(labelFd);
        return kDatabaseFailed;
    }
    if (plant.pendingSides < wanted) {
        fail(QStringLiteral("the demo plant has only %1 sides waiting").arg(plant.pendingSides));
        ::close(labelFd);
        return kUsage;
    }
    if (o.station.isEmpty())
        qputenv("ClientName", plant.stationName.toLocal8Bit());
    // The station sets the installation's role on its session. The embedded database has no
    // roles; a run without installation settings gets a throwaway password of its own.
    const QString besideHost = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvo_pesagem.ini"));
    if (qEnvironmentVariableIsEmpty("KORVO_SETTINGS") && !QFileInfo::exists(besideHost)) {
        // Created 0600 at once: a file readable for a moment can be held open by someone else.
        const QString iniPath = work.filePath(QStringLiteral("korvo_pesagem.ini"));
        QFile ini;
        const int iniFd = ::open(QFile::encodeName(iniPath).constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (iniFd < 0 || ::fchmod(iniFd, 0600) != 0
            || !ini.open(iniFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            if (iniFd >= 0 && !ini.isOpen())
                ::close(iniFd);
            fail(QStringLiteral("cannot write the installation settings of the run"));
            ::close(labelFd);
            return kDatabaseFailed;
        }
        ini.write("[Database]\nRolePassword=" + QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                  + "\n");
        ini.close();
        // A QFile opened on a descriptor has no name of its own.
        qputenv("KORVO_SETTINGS", QFile::encodeName(iniPath));
    }
    std::printf("korvo-host: line of %d sides: scale on %s (frames %d ms apart, wait %d ms), traceability at %s, "
                "%d sides waiting\n",
                wanted, qUtf8Printable(scaleDevice), so.frameIntervalMs, o.waitMs, trace.baseUrl().c_str(),
                plant.pendingSides);
    std::fflush(stdout);

    db::sqlite::Connection &db = *session;
    const auto before = weighedSides(db);
    const qint64 logsBefore = countRows(db, QStringLiteral("KORVO_MAT.INTEGRACAO_LOG_ECOTRACE"));

    QElapsedTimer clock;
    clock.start();
    CommitWatch watch;
    watch.clock = &clock;
    sqlite3_update_hook(db.handle(), &CommitWatch::onUpdate, &watch);
    sqlite3_commit_hook(db.handle(), &CommitWatch::onCommit, &watch);
    sqlite3_rollback_hook(db.handle(), &CommitWatch::onRollback, &watch);
    auto unhook = [&] {
        sqlite3_update_hook(db.handle(), nullptr, nullptr);
        sqlite3_commit_hook(db.handle(), nullptr, nullptr);
        sqlite3_rollback_hook(db.handle(), nullptr, nullptr);
    };

    QVector<SettledSide> settled;
    // The link is pulled while a side hangs still, once it has had time to be recorded; it is
    // back well before the hook is empty again, so the station can see the next side arrive.
    const int dropEvery = o.scaleDrops > 0 ? std::max(1, wanted / o.scaleDrops) : 0;
    QObject::connect(&scale, &scalesim::Simulator::sideSettled, [&](int side, double weight) {
        settled.push_back({side, weight, clock.nsecsElapsed()});
        if (dropEvery > 0 && (side - 1) % dropEvery == 0 && (side - 1) / dropEvery < o.scaleDrops)
            QTimer::singleShot(kAutoDropAfterMs, &scale, [&scale] { scale.dropLink(kAutoDropDownMs); });
    });

    QStringList errors;
    QVector<RecordedSide> recorded;
    auto known = before;

    Plugin plugin;
    if (const int rc = loadPlugin(o.plugin, plugin); rc != kOk) {
        unhook();
        ::close(labelFd);
        return rc;
    }
    QEventLoop line;
    QTimer poll, boxes, deadline;
    try {
        plugin.dbSync(nullptr, session->handle(), nullptr);
        plugin.openStation(nullptr, false);
    } catch (const std::exception &e) {
        fail(QStringLiteral("opening the station failed: %1").arg(QString::fromUtf8(e.what())));
        unhook();
        session.reset();
        ::close(labelFd);
        return kCallFailed;
    }
    QAbstractButton *start = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!start && w->isVisible())
            start = w->findChild<QAbstractButton *>(QStringLiteral("btnIniciarPesagem"));
    if (!start) {
        fail(QStringLiteral("the station has no btnIniciarPesagem"));
        unhook();
        session.reset();
        ::close(labelFd);
        return kCallFailed;
    }
    const QString startCaption = start->text();

    // Whatever box the station opens is an error of the run: noted and closed. With a stalled
    // printer the first box is the one the run waits for.
    qint64 firstBoxNs = -1;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            const auto *box = qobject_cast<QMessageBox *>(modal);
            errors << (box ? box->text() : modal->windowTitle());
            if (firstBoxNs < 0)
                firstBoxNs = clock.nsecsElapsed();
            modal->close();
            if (o.labelStall)
                line.quit();
        }
    });
    // New weighed sides are looked for after each commit that touched the register, outside
    // the station's own transactions.
    auto checkCommits = [&] {
        if (!watch.dirty || !sqlite3_get_autocommit(db.handle()))
            return;
        watch.dirty = false;
        const auto now = weighedSides(db);
        QList<QPair<qint64, int>> fresh;
        for (const auto &s : now)
            if (!known.contains(s))
                fresh << s;
        std::sort(fresh.begin(), fresh.end());
        for (const auto &s : fresh) {
            RecordedSide r{.idRegistro = s.first, .banda = s.second};
            if (!watch.commits.empty()) {
                r.committedNs = watch.commits.front();
                watch.commits.pop_front();
            }
            // The side on the hook when it was committed is the last one that settled.
            for (const SettledSide &st : settled)
                if (st.atNs <= r.committedNs) {
                    r.simSide = st.side;
                    r.hung = st.weight;
                    r.settledNs = st.atNs;
                }
            recorded << r;
            known.insert(s);
            // A moment after the side is recorded, once the station has shown it.
            if (!o.screenshot.isEmpty() && recorded.size() == (wanted + 1) / 2)
                QTimer::singleShot(kAutoEmptyMs, start, [&o, start] {
                    if (!start->window()->grab().save(o.screenshot))
                        fail(QStringLiteral("cannot save %1").arg(o.screenshot));
                });
        }
        watch.commits.clear();
        if (recorded.size() >= wanted)
            line.quit();
    };
    QObject::connect(&poll, &QTimer::timeout, checkCommits);
    QObject::connect(&deadline, &QTimer::timeout, &line, &QEventLoop::quit);
    const int deadlineS =
        o.deadlineS > 0 ? o.deadlineS : 20 + wanted * (kAutoEmptyMs + kAutoSettleMs + kAutoStableMs) * 2 / 1000;

    // Give the station a moment on screen, as an operator would, before pressing.
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, &line, &QEventLoop::quit);
    settle.start(500);
    line.exec();
    start->click();
    // The traceability service's fault, from the press of the start button on.
    auto serviceFault = [&](bool on) {
        static const std::vector<std::string> operations{"/Ecotrace/AtualizaPeso", "/Ecotrace/CancelaPeso"};
        static const std::vector<std::string> tokens{"/Ecotrace/Autenticacao", "/auth/get-token"};
        if (!on) {
            trace.clearFailures();
            trace.setDown(false);
            trace.releaseHangs();
            return;
        }
        if (o.serviceFault == QLatin1String("refuse")) {
            trace.setDown(true);
            return;
        }
        ecotracesim::Failure f;
        bool tokensToo = false;
        if (o.serviceFault == QLatin1String("hang")) {
            f.mode = ecotracesim::Mode::Hang;
            tokensToo = true;
        } else if (o.serviceFault == QLatin1String("error")) {
            f.mode = ecotracesim::Mode::ErrorJson;
            tokensToo = true;
        } else if (o.serviceFault == QLatin1String("garbage")) {
            f.mode = ecotracesim::Mode::Garbage;
        } else if (o.serviceFault == QLatin1String("success-false")) {
            f.mode = ecotracesim::Mode::SuccessFalse;
        } else {
            f.mode = ecotracesim::Mode::LostReply;
        }
        for (const std::string &path : operations)
            trace.setFailure(path, f);
        if (tokensToo)
            for (const std::string &path : tokens)
                trace.setFailure(path, f);
    };
    QTimer recover;
    recover.setSingleShot(true);
    QObject::connect(&recover, &QTimer::timeout, [&] { serviceFault(false); });
    if (!o.serviceFault.isEmpty()) {
        serviceFault(true);
        if (o.serviceFaultS > 0)
            recover.start(o.serviceFaultS * 1000);
    }

    // The outbox as the host sees it, between the station's steps.
    qint64 largestBacklog = 0;
    auto pendingReports = [&]() -> qint64 {
        if (!sqlite3_get_autocommit(db.handle()))
            return -1;
        return db.executeRaw(QStringLiteral("SELECT COUNT(*) FROM \"KORVO_MAT.INTEGRACAO_FILA_ECOTRACE\" "
                                            "WHERE SITUACAO = 'PENDENTE'"),
                             {})
            .rows.value(0)
            .value(0)
            .toLongLong();
    };
    QTimer backlog;
    QObject::connect(&backlog, &QTimer::timeout, [&] { largestBacklog = std::max(largestBacklog, pendingReports()); });
    backlog.start(250);

    boxes.start(50);
    poll.start(5);
    deadline.setSingleShot(true);
    deadline.start(deadlineS * 1000);
    scale.start();
    line.exec();
    bool timedOut = !deadline.isActive();
    poll.stop();
    scale.stop();
    // Reports still in the outbox go out with the station open, as they would at the line.
    if (!timedOut && !o.labelStall) {
        QTimer drained;
        QObject::connect(&drained, &QTimer::timeout, [&] {
            if (pendingReports() == 0)
                line.quit();
        });
        drained.start(100);
        line.exec();
        timedOut = !deadline.isActive();
    }
    backlog.stop();
    // Let the poll see the last commits, and the station finish what it was doing.
    QTimer::singleShot(50, &line, &QEventLoop::quit);
    line.exec();
    watch.dirty = true;
    checkCommits();
    const bool stoppedItself = start->text() == startCaption;
    QVariant depth;
    QVariant reopenings;
    if (QWidget *station = start->window()) {
        depth = station->property("captureDepthPeak");
        if (const QObject *link = station->findChild<QObject *>(QStringLiteral("estadoBalanca")))
            reopenings = link->property("reopenings");
    }

    // Stop weighing and close the station as the operator would.
    if (start->text() != startCaption)
        start->click();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    QCoreApplication::processEvents();
    boxes.stop();
    try {
        plugin.libExit();
    } catch (const std::exception &e) {
        errors << QStringLiteral("LibExit: %1").arg(QString::fromUtf8(e.what()));
    }
    unhook();
    drainLabels();

    // ---- Checks, from the database and what the simulators received ----
    QStringList faults;
    qint64 logged = -1;
    const auto reversals = trace.requestsTo("/Ecotrace/CancelaPeso").size();
    const int labelCount = static_cast<int>(labels.count("^XZ"));
    QVector<qint64> latencies;
    const auto updates = trace.requestsTo("/Ecotrace/AtualizaPeso");
    // The outbox at the end, in creation order.
    qint64 delivered = 0, refusedForGood = 0, stillPending = 0;
    QSet<QPair<qint64, int>> refusedSides;
    QStringList sentKeys;
    try {
        const auto rows = db.executeRaw(QStringLiteral("SELECT CHAVE_IDEMPOTENCIA, SITUACAO, ID_CARCACA_PESAGEM, BANDA "
                                                       "FROM \"KORVO_MAT.INTEGRACAO_FILA_ECOTRACE\" "
                                                       "ORDER BY ID_INTEGRACAO_FILA_ECOTRACE"),
                                        {});
        for (const auto &r : rows.rows) {
            const QString state = r[1].toString();
            if (state == QLatin1String("ENVIADO")) {
                ++delivered;
                sentKeys << r[0].toString();
            } else if (state == QLatin1String("RECUSADO")) {
                ++refusedForGood;
                refusedSides.insert({r[2].toLongLong(), r[3].toInt()});
            } else {
                ++stillPending;
            }
        }
    } catch (const std::exception &e) {
        errors << QStringLiteral("reading the outbox: %1").arg(QString::fromUtf8(e.what()));
    }
    int repeats = 0;
    QStringList appliedKeys;
    for (const auto &r : trace.requests()) {
        repeats += r.repeat ? 1 : 0;
        if (r.applied && !r.repeat && !r.idempotencyKey.empty())
            appliedKeys << QString::fromStdString(r.idempotencyKey);
    }
    int labelsMatched = 0, reportsMatched = 0;
    qint64 stallNs = -1;
    try {
    // Every report the outbox holds as sent was applied once by the service, in the outbox's order.
    for (const QString &key : sentKeys)
        if (const int n = trace.appliedCount(key.toStdString()); n != 1)
            faults << QStringLiteral("report %1 applied %2 times").arg(key).arg(n);
    if (appliedKeys != sentKeys)
        faults << QStringLiteral("the service applied the reports in another order than they were queued");
    if (stillPending > 0 && !o.labelStall)
        faults << QStringLiteral("%1 report(s) still pending at the end").arg(stillPending);
    if (refusedForGood > 0 && o.serviceFault != QLatin1String("success-false"))
        faults << QStringLiteral("%1 report(s) refused for good").arg(refusedForGood);
    if (o.scaleDrops > 0 && scale.drops() != o.scaleDrops)
        faults << QStringLiteral("the scale's link was pulled %1 times, not %2").arg(scale.drops()).arg(o.scaleDrops);
    if (scale.drops() > 0 && reopenings.toInt() != scale.drops())
        faults << QStringLiteral("the station reopened the scale's link %1 times after %2 drops")
                      .arg(reopenings.toInt())
                      .arg(scale.drops());
    if (!depth.isValid())
        faults << QStringLiteral("the station does not say how deep frame handling nested");
    else if (depth.toInt() != 1)
        faults << QStringLiteral("frame handling nested %1 deep").arg(depth.toInt());
    if (o.labelStall) {
        // The side is recorded, the label cannot be: the step's failure box naming the
        // destination, within the label deadline, and weighing stopped.
        const QString expected = QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!");
        if (errors.isEmpty() || !errors.first().startsWith(expected) || !errors.first().contains(stalled))
            faults << QStringLiteral("no failure box naming the stalled printer (%1)")
                          .arg(errors.isEmpty() ? QStringLiteral("none") : errors.first());
        else if (recorded.isEmpty() || recorded.last().committedNs < 0)
            faults << QStringLiteral("the failure came without a recorded side");
        else
            stallNs = firstBoxNs - recorded.last().committedNs;
        if (!stoppedItself)
            faults << QStringLiteral("weighing still running after the label failed");
        if (recorded.size() != 1)
            faults << QStringLiteral("%1 sides recorded; the first label should have stopped the line").arg(recorded.size());
    } else if (timedOut)
        faults << QStringLiteral("deadline of %1 s passed with %2 of %3 sides recorded")
                      .arg(deadlineS)
                      .arg(recorded.size())
                      .arg(wanted);
    QSet<int> simSidesSeen;
    std::vector<bool> updateUsed(updates.size(), false);
    for (const RecordedSide &r : recorded) {
        const QString who = QStringLiteral("animal %1 side %2").arg(r.idRegistro).arg(r.banda == 1 ? QStringLiteral("A") : QStringLiteral("B"));
        if (r.simSide == 0) {
            faults << QStringLiteral("%1 recorded with no side on the hook").arg(who);
            continue;
        }
        if (simSidesSeen.contains(r.simSide))
            faults << QStringLiteral("hung side %1 recorded twice (again as %2)").arg(r.simSide).arg(who);
        simSidesSeen.insert(r.simSide);
        if (r.committedNs >= 0)
            latencies << r.committedNs - r.settledNs;

        const auto w = db.executeRaw(
            QStringLiteral("SELECT c.ID_CARCACA_PESAGEM, c.PESO1, c.PESO2, c.ID_ESPECIE_GADO, k.ID_ESPECIE_GADO, "
                           "k.PESO_INICIAL, k.PESO_FINAL, k.ATIVO FROM \"KORVO_PEC.REGISTRO_ABATE\" r "
                           "JOIN \"KORVO_PEC.CARCACA_PESAGEM\" c ON c.ID_CARCACA_PESAGEM = r.ID_CARCACA_PESAGEM "
                           "LEFT JOIN \"KORVO_PEC.CLASSIFICACAO_PESAGEM\" k "
                           "ON k.ID_CLASSIFICACAO_PESAGEM = c.ID_CLASSIFICACAO_PESAGEM WHERE r.ID_REGISTRO_ABATE = ?1"),
            {r.idRegistro});
        if (w.rows.isEmpty()) {
            faults << QStringLiteral("%1: no carcass weighing row").arg(who);
            continue;
        }
        const auto &row = w.rows[0];
        const double peso = (r.banda == 1 ? row[1] : row[2]).toDouble();
        QString why;
        const double expected = expectedNet(db, r.idRegistro, r.hung, why);
        if (expected < 0)
            faults << QStringLiteral("%1: %2").arg(who, why);
        else if (std::abs(peso - expected) > kWeightTolerance)
            faults << QStringLiteral("%1: recorded %2 kg, hung %3 kg, expected %4 kg")
                          .arg(who)
                          .arg(peso, 0, 'f', 2)
                          .arg(r.hung, 0, 'f', 1)
                          .arg(expected, 0, 'f', 2);
        const double total = row[1].toDouble() + row[2].toDouble();
        if (row[4].isNull() || row[4] != row[3] || row[7].toInt() != 1 || total < row[5].toDouble()
            || total > row[6].toDouble())
            faults << QStringLiteral("%1: weight class does not hold %2 kg").arg(who).arg(total, 0, 'f', 2);

        const QByteArray barcode = "^FD" + QByteArray::number(row[0].toLongLong()) + (r.banda == 1 ? "A" : "B") + "^FS";
        if (labels.contains(barcode))
            ++labelsMatched;
        else if (!o.labelStall)
            faults << QStringLiteral("%1: no label").arg(who);

        const std::string side = "\"in_nr_banda\":" + std::to_string(r.banda) + ",\"in_peso\":\""
                                 + QString::number(peso, 'f', 2).toStdString() + "\"";
        bool reported = false;
        for (size_t i = 0; i < updates.size() && !reported; ++i)
            if (!updateUsed[i] && updates[i].status == 200 && updates[i].body.find(side) != std::string::npos)
                updateUsed[i] = reported = true;
        if (reported)
            ++reportsMatched;
        else if (!(o.serviceFault == QLatin1String("success-false")
                   && refusedSides.contains({row[0].toLongLong(), r.banda})))
            faults << QStringLiteral("%1: no traceability report of %2 kg").arg(who).arg(peso, 0, 'f', 2);
    }
    if (!timedOut && !o.labelStall && recorded.size() != wanted)
        faults << QStringLiteral("%1 sides recorded for %2 hung").arg(recorded.size()).arg(wanted);
    const auto weighedNow = weighedSides(db);
    for (const auto &s : before)
        if (!weighedNow.contains(s))
            faults << QStringLiteral("animal %1 side %2 lost its weighing").arg(s.first).arg(s.second == 1 ? QStringLiteral("A") : QStringLiteral("B"));
    logged = countRows(db, QStringLiteral("KORVO_MAT.INTEGRACAO_LOG_ECOTRACE")) - logsBefore;
    if (errors.size() > (o.labelStall ? 1 : 0))
        faults << QStringLiteral("%1 error box(es)").arg(errors.size());
    } catch (const std::exception &e) {
        faults << QStringLiteral("checking the line failed: %1").arg(QString::fromUtf8(e.what()));
    }

    session.reset();
    trace.stop();
    labelNotifier.setEnabled(false);
    ::close(labelFd);

    std::printf("korvo-host: summary of the line\n"
                "  sides recorded:              %lld of %d (each once, weight and class checked)\n"
                "  labels written:              %d (%d matched to a recorded side)\n"
                "  traceability reports sent:   %zu (%d matched to a recorded side), logged: %lld\n"
                "  outbox: %lld delivered, %lld refused for good, %lld pending; repeats the service saw: %d;\n"
                "          largest backlog: %lld\n"
                "  reversals:                   %zu\n"
                "  errors:                      %lld\n"
                "  latency, first stable frame sent by the scale to the commit of the side\n"
                "  (frames %d ms apart): p50 %.1f ms, p99 %.1f ms over %lld sides\n"
                "  frame handling nested (deepest): %d\n"
                "  scale link (%s): pulled %d times, reopened by the station %d times\n",
                static_cast<long long>(recorded.size()), wanted, labelCount, labelsMatched, updates.size(),
                reportsMatched, static_cast<long long>(logged), static_cast<long long>(delivered),
                static_cast<long long>(refusedForGood), static_cast<long long>(stillPending), repeats,
                static_cast<long long>(largestBacklog), reversals, static_cast<long long>(errors.size()),
                so.frameIntervalMs, percentileMs(latencies, 50), percentileMs(latencies, 99),
                static_cast<long long>(latencies.size()), depth.toInt(), o.serialScale ? "serial" : "tcp",
                scale.drops(), reopenings.toInt());
    if (stallNs >= 0)
        std::printf("  stalled printer: failure shown %.1f s after the side's commit\n",
                    static_cast<double>(stallNs) / 1e9);
    for (const QString &e : errors)
        std::printf("  error box: %s\n", qUtf8Printable(e));
    for (const QString &f : faults)
        std::printf("  FAULT: %s\n", qUtf8Printable(f));
    std::printf("korvo-host: %s\n", faults.isEmpty() ? "line OK" : "line FAILED");
    std::fflush(stdout);
    return faults.isEmpty() ? kOk : kLineFailed;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt aborts the process where it finds no display. Without one the options are still read,
    // so --help and a bad option answer as anywhere, and a run ends with one line saying why.
    const bool platformGiven =
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || std::any_of(argv + 1, argv + argc, [](const char *a) {
               return std::strcmp(a, "-platform") == 0 || std::strcmp(a, "--platform") == 0;
           });
    if (!platformGiven) {
        constexpr int kNoDisplay = 9;
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("korvo-host"));
        Options o;
        if (!parseOptions(QCoreApplication::arguments(), o))
            return kUsage;
        fail(QStringLiteral("no display: set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen to run "
                            "without windows"));
        return kNoDisplay;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvo-host"));
    QApplication::setQuitOnLastWindowClosed(true);

    Options o;
    if (!parseOptions(QCoreApplication::arguments(), o))
        return kUsage;
    if (!o.station.isEmpty())
        qputenv("ClientName", o.station.toLocal8Bit());
    if (o.closeAfterMs > 0)
        closeWindowsPeriodically(o.closeAfterMs);

    db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
    db::sqlite::installOracleDialect();

    if (o.command == Options::Command::Auto)
        return runAuto(o);

    std::unique_ptr<db::sqlite::Connection> session;
    try {
        session = openHostSession(o);
    } catch (const std::exception &e) {
        fail(QStringLiteral("host database %1: %2").arg(o.database, QString::fromUtf8(e.what())));
        return kDatabaseFailed;
    }

    switch (o.command) {
    case Options::Command::Lookup:
        return runLookup(o, *session);
    case Options::Command::Auto:
    case Options::Command::Station:
        break;
    }
    return runStation(o, std::move(session));
}

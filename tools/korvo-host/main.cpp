// The host stand-in: opens (or creates) the host database, leaves the hand-off rows in the
// session table, loads the weighing plug-in and drives its three exports the way the host
// ERP does.
#include "korvo_pesagem.h"

#include "core/Format.h"
#include "db/Connection.h"
#include "db/Transaction.h"
#include "db/sqlite/OracleDialect.h"
#include "host/InstallationSettings.h"
#include "hostdb/HostRoutines.h"
#include "hostdb/Rows.h"
#include "hostdb/Schema.h"
#if KORVO_HAS_LOOKUP
#include "db/Database.h"
#include "lookup/CommandLine.h"
#endif
#include "hostdb/DemoPlant.h"
#include "weighing/Recording.h"

#include "CommandLine.h"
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
#include <optional>
#include <cstring>
#include <deque>
#include <limits>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <libpq-fe.h>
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
    bool join = false; // --auto on the plant the database holds, as one more station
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
    int reversals = 0;     // --auto: the operator reverses this many of the station's own sides
    bool officeTares = false; // --auto: the office may change tares during the run
    bool makePlant = false;   // only make the demo plant on the target, for stations to --join
};

using tools::complain;

// The plug-in beside the program (the build tree), else where an installation puts the
// libraries: KORVO_LIBDIR_FROM_BINDIR, relative to the program's folder.
QString defaultPlugin()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral("libkorvo_pesagem.so");
    const QString beside = here.filePath(file);
    const QString installed =
        QDir::cleanPath(here.filePath(QStringLiteral(KORVO_LIBDIR_FROM_BINDIR "/") + file));
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

// Reads the program's arguments (without Qt's own options); --help, an unknown option and a
// bad value end the program here.
Options parseOptions(const QCoreApplication &app)
{
    tools::CommandLine cl(QStringLiteral("Host stand-in: hands a database session to the weighing plug-in "
                                         "and opens the carcass weighing station."),
                          kUsage);
    QCommandLineParser &p = cl.parser();
    const QList<QCommandLineOption> opts{
        {QStringList{"d", "database"},
         "Host database: a file (created with the demo plant when missing), or a PostgreSQL server's "
         "database as a postgresql:// URI or a libpq key=value list such as \"host=/run/postgresql "
         "dbname=plant\" (an empty one gets the demo plant; the password from libpq's password or "
         "service file, never here).",
         "file|uri|conninfo", "korvo-demo.db"},
        // Not "--plugin": QGuiApplication takes that one for itself.
        {"plugin-file",
         "Plug-in to load (default: libkorvo_pesagem.so beside this program, else in "
         KORVO_LIBDIR_FROM_BINDIR ").",
         "file"},
        {"non-modal", "Open the station without waiting."},
        {"language", "LANGUAGE handed over: 1 Portuguese, 2 Spanish, 3 English.", "n", "1"},
        {"station", "Station name (sets ClientName for the plug-in).", "name"},
        {"company", "DEFAULT COMPANY handed over.", "code", "1"},
        {"seed", "Seed of the demo plant of a new database.", "n", "1"},
        {"close-after",
         "Close every window the plug-in opens after this many milliseconds (unattended runs).", "ms"},
        {"lookup",
         "Open a lookup dialog (5, 2, 1, report, report-multi) over the SELECT given as argument and print "
         "the choice.",
         "kind"},
        {"auto", "Weigh N sides headless from a simulated scale.", "n"},
        {"deadline", "With --auto: give up after this many seconds.", "s"},
        {"scale-port", "TCP port on 127.0.0.1 of the scale of a new demo plant.", "port"},
        {"traceability-url", "Traceability service of a new demo plant.", "url"},
        {"label-port", "Label destination (file or device) of a new demo plant.", "path"},
        {"screenshot", "With --auto: save the station halfway through as a PNG.", "file"},
        {"scale", "With --auto: the scale's link, serial (a pseudo-terminal) or tcp.", "link", "tcp"},
        {"scale-drops",
         "With --auto: pull the scale's link this many times while sides hang still (the pseudo-terminal "
         "closed and made again at the same path, the TCP server restarted).",
         "n"},
        {"frame-ms", "With --auto: milliseconds between the scale's frames.", "ms"},
        {"weights", "With --auto: the sides' weights in order, comma-separated (kg).", "list"},
        {"wait-ms", "With --auto: the scale set-up's wait before each frame (ms).", "ms"},
        {"label-fault",
         "With --auto: \"stall\" gives the labels a destination that never reads; the run checks the "
         "station gives up in time.",
         "fault"},
        {"service-fault",
         "With --auto: the traceability service hangs, refuses, errors, answers garbage or success-false, "
         "loses its replies (lost-reply), drips them a byte at a time (drip) or streams them without end "
         "(endless), for the whole run or its first SECONDS.",
         "mode[:seconds]"},
        {"make-plant",
         "Make the demo plant on --database (a new file, or an empty server database) and end: the "
         "stations of a plant then --join it."},
        {"office-tares",
         "With --auto: the office may change the species groups' tares during the run; each side is "
         "checked against the tare the station noted with it."},
        {"reversals",
         "With --auto: the operator reverses this many of the station's own sides, spread over the run.", "n"},
        {"join",
         "With --auto: weigh on the plant the database holds already, as one more station (--station "
         "names it; its scale set-up is added), racing any other station over the same queue."},
    };
    p.addOptions(opts);
    p.addPositionalArgument(QStringLiteral("select"), QStringLiteral("The statement of --lookup."),
                            QStringLiteral("[select]"));
    // Whether an argument is wanted depends on --lookup: see below.
    cl.process(app, std::numeric_limits<int>::max());

    // A whole number of at least `least`; `what` says so when it is not.
    auto number = [&](const QString &name, int least = std::numeric_limits<int>::min(),
                      const QString &what = {}) {
        bool isNumber = false;
        const int v = p.value(name).toInt(&isNumber);
        if (!isNumber)
            cl.fail(QStringLiteral("--%1 needs a whole number").arg(name));
        if (v < least)
            cl.fail(what);
        return v;
    };
    Options o;
    o.database = p.value("database");
    o.databaseGiven = p.isSet("database");
    if (p.isSet("scale-port"))
        o.scalePort = number("scale-port");
    o.traceabilityUrl = p.value("traceability-url");
    o.labelPort = p.value("label-port");
    o.screenshot = p.value("screenshot");
    o.plugin = p.isSet("plugin-file") ? p.value("plugin-file") : defaultPlugin();
    o.modal = !p.isSet("non-modal");
    o.language = number("language");
    o.company = number("company");
    o.seed = number("seed");
    o.station = p.value("station");
    if (p.isSet("close-after"))
        o.closeAfterMs = number("close-after");
    if (p.isSet("lookup")) {
        o.command = Options::Command::Lookup;
        o.lookupKind = p.value("lookup");
        if (p.positionalArguments().size() != 1)
            cl.fail(QStringLiteral("--lookup needs the SELECT as its one argument"));
        o.lookupSql = p.positionalArguments().constFirst();
    } else if (p.isSet("auto")) {
        o.command = Options::Command::Auto;
        o.autoSides = number("auto", 1, QStringLiteral("--auto needs at least one side"));
        if (p.isSet("deadline"))
            o.deadlineS = number("deadline");
        const QString link = p.value("scale");
        if (link != QLatin1String("serial") && link != QLatin1String("tcp"))
            cl.fail(QStringLiteral("--scale is serial or tcp"));
        o.serialScale = link == QLatin1String("serial");
        o.join = p.isSet("join");
        if (o.join && (!o.databaseGiven || o.station.isEmpty()))
            cl.fail(QStringLiteral("--join needs the plant's --database and this station's --station"));
        o.officeTares = p.isSet("office-tares");
        if (p.isSet("reversals"))
            o.reversals = number("reversals", 0, QStringLiteral("--reversals needs a number of sides"));
        if (p.isSet("scale-drops"))
            o.scaleDrops = number("scale-drops", 0, QStringLiteral("--scale-drops needs a number of drops"));
        if (p.isSet("frame-ms"))
            o.frameMs = number("frame-ms", 1, QStringLiteral("--frame-ms needs at least 1"));
        if (p.isSet("wait-ms"))
            o.waitMs = number("wait-ms");
        if (p.isSet("weights")) {
            for (const QString &w : p.value("weights").split(u',', Qt::SkipEmptyParts)) {
                bool isNumber = false;
                const double kg = w.trimmed().toDouble(&isNumber);
                if (!isNumber || kg <= 0)
                    cl.fail(QStringLiteral("--weights: \"%1\" is not a weight in kg").arg(w));
                o.weights << kg;
            }
        }
        if (p.isSet("service-fault")) {
            const QStringList parts = p.value("service-fault").split(u':');
            static const QStringList modes{QStringLiteral("hang"), QStringLiteral("refuse"), QStringLiteral("error"),
                                           QStringLiteral("garbage"), QStringLiteral("success-false"),
                                           QStringLiteral("lost-reply"), QStringLiteral("drip"),
                                           QStringLiteral("endless")};
            o.serviceFault = parts.value(0);
            bool isNumber = parts.size() == 1;
            if (parts.size() == 2)
                o.serviceFaultS = parts[1].toInt(&isNumber);
            if (!modes.contains(o.serviceFault) || !isNumber || parts.size() > 2 || o.serviceFaultS < 0)
                cl.fail(QStringLiteral("--service-fault is one of %1, optionally followed by :SECONDS")
                            .arg(modes.join(QStringLiteral(", "))));
        }
        if (p.isSet("label-fault")) {
            o.labelStall = p.value("label-fault") == QLatin1String("stall");
            if (!o.labelStall)
                cl.fail(QStringLiteral("--label-fault knows only \"stall\""));
        }
    } else if (p.isSet("make-plant")) {
        o.makePlant = true;
        if (!o.databaseGiven)
            cl.fail(QStringLiteral("--make-plant needs the plant's --database"));
    } else if (!p.positionalArguments().isEmpty()) {
        cl.fail(QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().constFirst()));
    }
    return o;
}

// How messages name a database: a file by its path, a server's database by its name and host
// (never the rest of the target, which may hold what does not belong in a terminal or a log).
QString shownTarget(const QString &target)
{
    if (db::driverForTarget(target) != db::Driver::Postgresql)
        return target;
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(target.trimmed().toUtf8().constData(), &parseError);
    PQfreemem(parseError);
    if (!options)
        return QStringLiteral("the PostgreSQL database (unreadable target)");
    QString name, host;
    for (PQconninfoOption *opt = options; opt->keyword; ++opt) {
        if (qstrcmp(opt->keyword, "dbname") == 0 && opt->val)
            name = QString::fromUtf8(opt->val);
        else if (qstrcmp(opt->keyword, "host") == 0 && opt->val)
            host = QString::fromUtf8(opt->val);
    }
    PQconninfoFree(options);
    return QStringLiteral("PostgreSQL database \"%1\"%2")
        .arg(name.isEmpty() ? QStringLiteral("(default)") : name,
             host.isEmpty() ? QString() : QStringLiteral(" on %1").arg(host));
}

// A database that cannot be used as it is: said on one line, with the exit code to end with.
struct PlantRefused : std::runtime_error {
    int exitCode;
    PlantRefused(const QString &why, int code) : std::runtime_error(why.toStdString()), exitCode(code) {}
};

// What to do with the plant the target holds.
enum class PlantUse {
    CreateWhenMissing, // the windowed station: a missing file or an empty server database gets the demo plant
    Fresh,             // --auto: always a new demo plant
    Join,              // --auto --join: the plant must be there already
};

// The host schema's six schemas on a server: how many the database has, and whether it holds
// anything else of its own (tables or views outside the system's and extensions' schemas).
struct ServerContent {
    int hostSchemas = 0;
    bool otherTables = false;
    bool orafce = false;
};

ServerContent serverContent(db::Connection &c)
{
    const auto r = c.executeRaw(
        QStringLiteral("SELECT (SELECT count(*) FROM pg_namespace WHERE nspname IN "
                       "  ('korvo', 'korvo_fis', 'korvo_ven', 'korvo_pcp', 'korvo_mat', 'korvo_pec')), "
                       "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "  WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND n.nspname NOT LIKE 'pg\\_%' "
                       "  AND n.nspname <> 'information_schema' AND NOT EXISTS (SELECT 1 FROM pg_depend d "
                       "    WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype = 'e')), "
                       "(SELECT count(*) FROM pg_extension WHERE extname = 'orafce')"),
        {});
    const auto &row = r.rows.value(0);
    return {static_cast<int>(row.value(0).toLongLong()), row.value(1).toLongLong() > 0, row.value(2).toLongLong() > 0};
}

// Opens the host database the options name, making the demo plant where `use` asks for one.
// `made` receives the new plant's summary (pendingSides stays 0 for a plant that was there).
std::unique_ptr<db::Connection> openPlant(const Options &o, PlantUse use, const hostdb::DemoPlantOptions &plantOptions,
                                          hostdb::DemoPlantSummary &made)
{
    const QString shown = shownTarget(o.database);
    auto announce = [&] {
        std::fprintf(stdout, "korvo-host: creating %s with the demo plant (seed %d)\n", qUtf8Printable(shown), o.seed);
        std::fflush(stdout);
    };
    if (db::driverForTarget(o.database) == db::Driver::Sqlite) {
        const bool exists = QFileInfo::exists(o.database);
        if (exists && use == PlantUse::Fresh)
            throw PlantRefused(QStringLiteral("--auto weighs on a fresh plant: %1 exists already (--join weighs on it)")
                                   .arg(shown),
                               kUsage);
        if (!exists && use == PlantUse::Join)
            throw PlantRefused(QStringLiteral("--join needs a plant: %1 does not exist").arg(shown), kUsage);
        if (!exists) {
            announce();
            made = hostdb::createDemoPlant(o.database, static_cast<quint64>(o.seed), plantOptions);
        }
        return db::openConnection(o.database);
    }

    // A server: the database is made by its administrator; its content says what it is.
    auto c = db::openConnection(o.database);
    ServerContent content = serverContent(*c);
    if (content.hostSchemas == 6) {
        if (use == PlantUse::Fresh)
            throw PlantRefused(QStringLiteral("--auto weighs on a fresh plant: %1 holds a host database already "
                                              "(--join weighs on it)")
                                   .arg(shown),
                               kUsage);
        return c;
    }
    if (content.hostSchemas > 0 || content.otherTables || use == PlantUse::Join)
        throw PlantRefused(QStringLiteral("%1 has no host schema (korvo, korvo_pec, ...): point --database at the "
                                          "plant's database, or at an empty database for a new demo plant")
                               .arg(shown),
                           kDatabaseFailed);
    // An empty database: the demo plant, as for a missing file.
    if (!content.orafce) {
        try {
            c->executeScript(QStringLiteral("CREATE EXTENSION orafce"));
        } catch (const std::exception &e) {
            throw PlantRefused(QStringLiteral("%1 needs the orafce extension (%2): a superuser runs "
                                              "\"CREATE EXTENSION orafce\" in it")
                                   .arg(shown, QString::fromUtf8(e.what())),
                               kDatabaseFailed);
        }
        // A session learns the extension's types when it starts.
        c = db::openConnection(o.database);
    }
    announce();
    hostdb::createSchema(*c);
    made = hostdb::fillDemoPlant(*c, static_cast<quint64>(o.seed), plantOptions);
    return c;
}

// The host's own session: NLS settings and company set, then the rows the plug-in takes over.
void leaveHandOffRows(db::Connection &c, const Options &o)
{
    c.execute(QStringLiteral("BEGIN KORVO.SET_NLS_PARAMETERS; END;"));
    db::Params company;
    company.set(QStringLiteral("empresa"), double(o.company));
    c.execute(QStringLiteral("BEGIN KORVO.PKG_KORVO.SET_EMPRESA(:empresa); END;"), company);

    const db::Driver driver = c.driver();
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("DATABASE NAME"),
         driver == db::Driver::Sqlite ? QFileInfo(o.database).absoluteFilePath() : o.database.trimmed()},
        {QStringLiteral("DRIVER NAME"), db::driverName(driver)},
        {QStringLiteral("OPEN MODE"), QStringLiteral("READ/WRITE")},
        {QStringLiteral("SQLPASSTHRU MODE"), QStringLiteral("SHARED AUTOCOMMIT")},
        {QStringLiteral("LANGUAGE"), QString::number(o.language)},
        {QStringLiteral("DEFAULT COMPANY"), QString::number(o.company)},
    };
    int order = 0;
    for (const auto &[key, value] : rows) {
        db::Params row;
        row.set(QStringLiteral("name"), QString(QStringLiteral("*BDE*") + key));
        row.set(QStringLiteral("c_value"), value);
        row.set(QStringLiteral("n_value"), double(++order));
        c.execute(QStringLiteral("INSERT INTO korvo.korvo_session (name, c_value, n_value) "
                                 "VALUES (:name, :c_value, :n_value)"),
                  row);
    }
}

// The library finds the driver of the handle it is given, and the database a connection of its
// own opens, in the installation settings. A run without any gets private ones (0600, in
// `folder`) naming the target, with a throwaway role password (the engines here have no roles
// to set); settings the installation has must name a database of the target's driver.
bool prepareInstallationSettings(const QString &target, const QString &folder)
{
    const QString besideHost = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvo_pesagem.ini"));
    if (!qEnvironmentVariableIsEmpty("KORVO_SETTINGS") || QFileInfo::exists(besideHost)) {
        try {
            const auto s = host::InstallationSettings::load();
            if (db::driverForTarget(s.databaseName) != db::driverForTarget(target)) {
                complain(QStringLiteral("the installation settings (%1) name a %2 database, not %3: set "
                                        "DatabaseName there to this database, or leave KORVO_SETTINGS unset")
                             .arg(host::InstallationSettings::filePath(),
                                  db::driverName(db::driverForTarget(s.databaseName)), shownTarget(target)));
                return false;
            }
        } catch (const std::exception &e) {
            complain(QStringLiteral("installation settings: %1").arg(QString::fromUtf8(e.what())));
            return false;
        }
        return true;
    }
    // Created 0600 at once: a file readable for a moment can be held open by someone else.
    const QString iniPath = QDir(folder).filePath(QStringLiteral("korvo_pesagem.ini"));
    QFile ini;
    const int iniFd = ::open(QFile::encodeName(iniPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                             0600);
    if (iniFd < 0 || ::fchmod(iniFd, 0600) != 0 || !ini.open(iniFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (iniFd >= 0 && !ini.isOpen())
            ::close(iniFd);
        complain(QStringLiteral("cannot write the installation settings of the run"));
        return false;
    }
    const QString databaseName =
        db::driverForTarget(target) == db::Driver::Sqlite ? QFileInfo(target).absoluteFilePath() : target.trimmed();
    // Quoted, so a URI's commas and semicolons stay in the value.
    QString quoted = databaseName;
    quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    ini.write("[Database]\nDatabaseName=\"" + quoted.toUtf8() + "\"\nRolePassword="
              + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + "\n");
    ini.close();
    // A QFile opened on a descriptor has no name of its own.
    qputenv("KORVO_SETTINGS", QFile::encodeName(iniPath));
    return true;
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
        complain(QStringLiteral("plug-in not found: %1").arg(file));
        return kLoadFailed;
    }
    plugin.handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle) {
        complain(
            QStringLiteral("cannot load the plug-in %1: %2").arg(file, QString::fromLocal8Bit(dlerror())));
        return kLoadFailed;
    }
    auto resolve = [&](const char *name) -> void * {
        dlerror();
        void *sym = dlsym(plugin.handle, name);
        if (!sym)
            complain(QStringLiteral("the plug-in %1 does not export %2").arg(file, QLatin1String(name)));
        return sym;
    };
    plugin.dbSync = reinterpret_cast<DBSyncFn>(resolve("DBSync"));
    plugin.openStation = reinterpret_cast<Ex_F_PesagemAbateNovoFn>(resolve("Ex_F_PesagemAbateNovo"));
    plugin.libExit = reinterpret_cast<LibExitFn>(resolve("LibExit"));
    if (!plugin.dbSync || !plugin.openStation || !plugin.libExit)
        return kSymbolMissing;
    return kOk;
}

int runStation(const Options &o, std::unique_ptr<db::Connection> session)
{
    Plugin plugin;
    if (const int rc = loadPlugin(o.plugin, plugin); rc != kOk)
        return rc;
    const char *step = "DBSync";
    try {
        plugin.dbSync(nullptr, session->rawHandle(), nullptr);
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
        complain(QStringLiteral("%1 failed: %2").arg(QLatin1String(step), QString::fromUtf8(e.what())));
        session.reset();
        return kCallFailed;
    }
    // The plug-in's engine code is registered on our session handle: close the session while
    // that code is still mapped, then unload.
    session.reset();
    std::fprintf(stdout, "korvo-host: station session ended\n");
    return kOk;
}

int runLookup(const Options &o, db::Connection &session)
{
#if KORVO_HAS_LOOKUP
    // The host's own screens use the lookup dialogs on the host's session.
    db::Database base(QStringLiteral("Data_Base"));
    base.attachHandle(session.rawHandle(), session.driver());
    try {
        const QVariant result = lookup::runLookupFromCommandLine(o.lookupKind, o.lookupSql);
        std::fprintf(stdout, "%s\n", qUtf8Printable(lookup::lookupResultText(result)));
    } catch (const std::exception &e) {
        complain(QStringLiteral("lookup failed: %1").arg(QString::fromUtf8(e.what())));
        return kCallFailed;
    }
    return kOk;
#else
    Q_UNUSED(o);
    Q_UNUSED(session);
    complain(QStringLiteral("--lookup is not available in this build"));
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
    bool reversed = false; // undone by this station's operator
    int banda = 0; // 1 = A, 2 = B
    qint64 committedNs = -1;
    int simSide = 0;
    double hung = 0;
    qint64 settledNs = 0;
};

// The sides this station's own commits weighed, timed as the commits happen, whoever else
// weighs on the same database. The embedded engine: hooks on the shared handle note the slaughter
// register rows a transaction touched, and the commit (the station's note of each side then says
// whose it is). A server: a session of korvo-host's own reads the station's notes every few
// milliseconds (the time is when the note is first seen).
class CommitWatch {
public:
    struct Weighed {
        qint64 committedNs = 0;
        QPair<qint64, int> side; // animal, side (1 = A, 2 = B)
    };

    CommitWatch(db::Connection &session, const QElapsedTimer &clock) : session_(session), clock_(clock) {}
    ~CommitWatch() { stop(); }
    CommitWatch(const CommitWatch &) = delete;
    CommitWatch &operator=(const CommitWatch &) = delete;

    // False with `error` saying why when the commits cannot be watched.
    bool start(const QString &target, const QString &station, QString &error)
    {
        if (session_.driver() == db::Driver::Sqlite) {
            sqlite3 *h = static_cast<sqlite3 *>(session_.rawHandle());
            sqlite3_update_hook(h, &CommitWatch::onUpdate, this);
            sqlite3_commit_hook(h, &CommitWatch::onCommit, this);
            sqlite3_rollback_hook(h, &CommitWatch::onRollback, this);
            hooked_ = true;
            return true;
        }
        // A server: a session of korvo-host's own reads the station's notes of the sides it
        // weighed, every few milliseconds; nothing is installed on the plant's database, so a
        // station's rights are enough.
        listener_ = PQconnectdb(target.trimmed().toUtf8().constData());
        if (PQstatus(listener_) != CONNECTION_OK) {
            error = QString::fromUtf8(PQerrorMessage(listener_)).trimmed();
            return false;
        }
        station_ = station.toUtf8();
        poll_ = std::make_unique<QTimer>();
        QObject::connect(poll_.get(), &QTimer::timeout, [this] { readNotes(); });
        readNotes(); // what is noted already is not this run's
        weighed_.clear();
        poll_->start(3);
        return true;
    }

    void stop()
    {
        if (hooked_) {
            sqlite3 *h = static_cast<sqlite3 *>(session_.rawHandle());
            sqlite3_update_hook(h, nullptr, nullptr);
            sqlite3_commit_hook(h, nullptr, nullptr);
            sqlite3_rollback_hook(h, nullptr, nullptr);
            hooked_ = false;
        }
        poll_.reset();
        if (listener_)
            PQfinish(listener_);
        listener_ = nullptr;
    }

    // Something new to take.
    bool dirty() const { return !commits_.empty() || !weighed_.isEmpty(); }

    // The sides weighed by the commits since the last call, in commit order (a side may come
    // again when a reversal and a new weighing touched it); the caller sorts out what is new.
    // Only between transactions: on the embedded engine it reads the rows the commits touched.
    QVector<Weighed> take()
    {
        if (listener_)
            readNotes();
        QVector<Weighed> out;
        out.swap(weighed_);
        for (const auto &[ns, rows] : commits_)
            for (const qint64 rowid : rows) {
                const auto r = session_.executeRaw(
                    QStringLiteral("SELECT ID_REGISTRO_ABATE, DATA_PESAGEM_BANDA_A IS NOT NULL, "
                                   "DATA_PESAGEM_BANDA_B IS NOT NULL FROM \"KORVO_PEC.REGISTRO_ABATE\" WHERE rowid = ?1"),
                    {rowid});
                for (const auto &row : r.rows)
                    for (int banda = 1; banda <= 2; ++banda)
                        if (row[banda].toInt())
                            out.push_back({ns, {row[0].toLongLong(), banda}});
            }
        commits_.clear();
        return out;
    }

private:
    static void onUpdate(void *self, int, const char *, const char *table, sqlite3_int64 rowid)
    {
        if (qstrcmp(table, "KORVO_PEC.REGISTRO_ABATE") == 0)
            static_cast<CommitWatch *>(self)->touched_.insert(rowid);
    }
    static int onCommit(void *self)
    {
        auto *w = static_cast<CommitWatch *>(self);
        if (!w->touched_.isEmpty())
            w->commits_.push_back({w->clock_.nsecsElapsed(), w->touched_});
        w->touched_.clear();
        return 0;
    }
    static void onRollback(void *self) { static_cast<CommitWatch *>(self)->touched_.clear(); }

    void readNotes()
    {
        const char *values[] = {station_.constData()};
        PGresult *res = PQexecParams(listener_,
                                     "SELECT id_registro_abate, banda FROM korvo_pec.carcaca_pesagem_estacao "
                                     "WHERE estacao = $1",
                                     1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(res) == PGRES_TUPLES_OK) {
            const qint64 now = clock_.nsecsElapsed();
            QSet<QPair<qint64, int>> noted;
            for (int i = 0; i < PQntuples(res); ++i)
                noted.insert({QByteArray(PQgetvalue(res, i, 0)).toLongLong(), QByteArray(PQgetvalue(res, i, 1)).toInt()});
            for (const auto &side : std::as_const(noted))
                if (!seen_.contains(side))
                    weighed_.push_back({now, side});
            seen_ = noted; // a reversed side may come again
        }
        PQclear(res);
    }

    db::Connection &session_;
    const QElapsedTimer &clock_;
    bool hooked_ = false;
    QSet<qint64> touched_;
    std::vector<std::pair<qint64, QSet<qint64>>> commits_;
    PGconn *listener_ = nullptr;
    QByteArray station_;
    std::unique_ptr<QTimer> poll_;
    QSet<QPair<qint64, int>> seen_;
    QVector<Weighed> weighed_;
};

// The host's checks speak the library's SQL, so they read either engine alike.
db::Result query(db::Connection &c, const QString &sql, const QVariantMap &params = {})
{
    db::Params p;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        p.set(it.key(), it.value());
    return c.execute(sql, p);
}

QSet<QPair<qint64, int>> weighedSides(db::Connection &c)
{
    QSet<QPair<qint64, int>> out;
    const auto r = query(c, QStringLiteral("SELECT id_registro_abate, "
                                           "CASE WHEN data_pesagem_banda_a IS NULL THEN 0 ELSE 1 END, "
                                           "CASE WHEN data_pesagem_banda_b IS NULL THEN 0 ELSE 1 END "
                                           "FROM korvo_pec.registro_abate "
                                           "WHERE data_pesagem_banda_a IS NOT NULL OR data_pesagem_banda_b IS NOT NULL"));
    for (const auto &row : r.rows) {
        if (row[1].toInt())
            out.insert({row[0].toLongLong(), 1});
        if (row[2].toInt())
            out.insert({row[0].toLongLong(), 2});
    }
    return out;
}

// The station that weighed a side, as the library notes it with the side.
bool stationWeighed(db::Connection &c, const QPair<qint64, int> &side, const QString &station)
{
    const auto r = query(c,
                         QStringLiteral("SELECT estacao FROM korvo_pec.carcaca_pesagem_estacao "
                                        "WHERE id_registro_abate = :id AND banda = :banda"),
                         {{QStringLiteral("id"), side.first}, {QStringLiteral("banda"), side.second}});
    return !r.rows.isEmpty() && r.rows[0][0].toString() == station;
}

qint64 countRows(db::Connection &c, const QString &table)
{
    return query(c, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).rows.value(0).value(0).toLongLong();
}

// The net weight the station must record for a side hung at `hung` kg: the discount rule of the
// lot's purchasing agent (else the general one), rounded to the scale step, less the tare of the
// species group. Worked out here from the plant's tables, independently of the station.
double expectedNet(db::Connection &c, qint64 idRegistro, double hung, QString &why,
                   std::optional<double> tareInForce = std::nullopt)
{
    const auto head = query(
        c,
        QStringLiteral("SELECT o.id_entidade_acessor, r.sexo, e.id_grupo_especie, r.codigo_empresa "
                       "FROM korvo_pec.registro_abate r JOIN korvo_pec.lote_abate l ON l.id_lote_abate = r.id_lote_abate "
                       "LEFT JOIN korvo_pec.ordem_compra_gado o ON o.id_ordem_compra_gado = l.id_ordem_compra_gado "
                       "JOIN korvo_pec.especie_gado e ON e.id_especie_gado = r.id_especie "
                       "WHERE r.id_registro_abate = :id"),
        {{QStringLiteral("id"), idRegistro}});
    if (head.rows.isEmpty()) {
        why = QStringLiteral("animal %1 not found").arg(idRegistro);
        return -1;
    }
    const auto &h = head.rows[0];
    auto rule = query(c,
                      QStringLiteral("SELECT tipo_fator, fator, k, fator_macho, fator_femea "
                                     "FROM korvo_pec.parametro_pesagem_assessor WHERE id_entidade = :entidade "
                                     "AND ativo = 1 AND habilita_processo = 1"),
                      {{QStringLiteral("entidade"), h[0]}});
    if (rule.rows.isEmpty())
        rule = query(c, QStringLiteral("SELECT tipo_fator, fator, k, fator_macho, fator_femea "
                                       "FROM korvo_pec.parametro_pesagem WHERE ativo = 1 AND habilita_processo = 1"));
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
    // To the scale's 0.1 kg, halves up, on the decimal value: 129.7 - 1.95 is 127.75 (127.8), though
    // binary arithmetic makes it 127.7499...
    peso = std::floor(peso * 10.0 + 0.5 + 1e-7) / 10.0;
    if (tareInForce)
        return peso - *tareInForce;
    const auto tare = query(c,
                            QStringLiteral("SELECT tara FROM korvo_pec.tara_grupo_especie "
                                           "WHERE id_grupo_especie = :grupo AND codigo_empresa = :empresa"),
                            {{QStringLiteral("grupo"), h[2]}, {QStringLiteral("empresa"), h[3]}});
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

// One more station on a plant made before: its scale set-up, naming this run's scale. Stations
// joining together each add their own, one at a time.
void joinPlant(db::Connection &c, const QString &station, hostdb::DemoPlantOptions plant)
{
    plant.stationName = station;
    db::Transaction t(c);
    if (c.driver() == db::Driver::Postgresql)
        c.executeRaw(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('korvo-host stations'))"), {});
    db::Params p;
    p.set(QStringLiteral("estacao"), station);
    if (c.execute(QStringLiteral("SELECT COUNT(*) FROM korvo_pcp.parametro_balanca WHERE estacao = :estacao"), p)
            .rows.value(0)
            .value(0)
            .toLongLong()
        > 0)
        throw PlantRefused(QStringLiteral("the station %1 has a scale set-up on this plant already: join with "
                                          "another --station")
                               .arg(station),
                           kUsage);
    hostdb::addDemoStation(c, plant);
    t.commit();
}

int runAuto(const Options &o)
{
    const int wanted = o.autoSides;
    QTemporaryDir work;
    if (!work.isValid()) {
        complain(QStringLiteral("cannot create a working folder"));
        return kDatabaseFailed;
    }
    Options opt = o;
    if (!opt.databaseGiven)
        opt.database = work.filePath(QStringLiteral("plant.db"));

    // The traceability service, on its own thread.
    hostdb::DemoPlantOptions plantOptions;
    ecotracesim::Simulator trace(ecotracesim::Options{.user = plantOptions.traceabilityUser.toStdString(),
                                                      .password = plantOptions.traceabilityPassword.toStdString()});
    try {
        trace.start();
    } catch (const std::exception &e) {
        complain(QStringLiteral("traceability simulator: %1").arg(QString::fromUtf8(e.what())));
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
            complain(QStringLiteral("the scale simulator cannot open a pseudo-terminal"));
            return kDatabaseFailed;
        }
    } else if (!scale.listenTcp(QHostAddress::LocalHost, 0)) {
        complain(QStringLiteral("the scale simulator cannot listen on loopback"));
        return kDatabaseFailed;
    } else {
        scaleDevice = QStringLiteral("127.0.0.1:%1").arg(scale.tcpPort());
    }

    // Labels go to a FIFO: the station opens it as its file port for every label, and every
    // label is kept here, also copied to labels.prn.
    const QString fifo = work.filePath(QStringLiteral("labels"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        complain(QStringLiteral("cannot create the label FIFO"));
        return kDatabaseFailed;
    }
    // Read-write, so the FIFO always has a reader and never reports end of file.
    const int labelFd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (labelFd < 0) {
        complain(QStringLiteral("cannot open the label FIFO"));
        return kDatabaseFailed;
    }
    QByteArray labels;
    QFile labelCopy(work.filePath(QStringLiteral("labels.prn")));
    if (!labelCopy.open(QIODevice::WriteOnly))
        complain(
            QStringLiteral("cannot write %1; labels are checked all the same").arg(labelCopy.fileName()));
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
        complain(QStringLiteral("cannot create the stalled label FIFO"));
        ::close(labelFd);
        return kDatabaseFailed;
    }

    plantOptions.scalePort = o.serialScale ? 0 : scale.tcpPort();
    plantOptions.scaleSerialPort = o.serialScale ? scaleDevice : QString();
    plantOptions.scaleWaitMs = o.waitMs;
    plantOptions.traceabilityUrl = QString::fromStdString(trace.baseUrl());
    plantOptions.labelPort = o.labelStall ? stalled : fifo;
    hostdb::DemoPlantSummary plant;
    std::unique_ptr<db::Connection> session;
    // The settings first: the hand-off rows left on a session are the library's to take.
    if (!prepareInstallationSettings(opt.database, work.path())) {
        ::close(labelFd);
        return kDatabaseFailed;
    }
    try {
        session = openPlant(opt, o.join ? PlantUse::Join : PlantUse::Fresh, plantOptions, plant);
        if (o.join)
            joinPlant(*session, o.station, plantOptions);
        leaveHandOffRows(*session, opt);
    } catch (const PlantRefused &e) {
        complain(QString::fromUtf8(e.what()));
        ::close(labelFd);
        return e.exitCode;
    } catch (const std::exception &e) {
        complain(QStringLiteral("host database %1: %2")
                     .arg(shownTarget(opt.database), QString::fromUtf8(e.what())));
        ::close(labelFd);
        return kDatabaseFailed;
    }
    if (!o.join && plant.pendingSides < wanted) {
        complain(QStringLiteral("the demo plant has only %1 sides waiting").arg(plant.pendingSides));
        ::close(labelFd);
        return kUsage;
    }
    if (o.station.isEmpty())
        qputenv("ClientName", plant.stationName.toLocal8Bit());
    std::printf("korvo-host: line of %d sides on %s: scale on %s (frames %d ms apart, wait %d ms), traceability at %s, "
                "%d sides waiting\n",
                wanted, qUtf8Printable(db::driverName(session->driver())), qUtf8Printable(scaleDevice),
                so.frameIntervalMs, o.waitMs, trace.baseUrl().c_str(), plant.pendingSides);
    std::fflush(stdout);

    db::Connection &db = *session;
    const auto before = weighedSides(db);
    const qint64 logsBefore = countRows(db, QStringLiteral("KORVO_MAT.INTEGRACAO_LOG_ECOTRACE"));

    QElapsedTimer clock;
    clock.start();
    const QString myStation = (o.station.isEmpty() ? plant.stationName : o.station).toUpper();
    CommitWatch watch(db, clock);
    if (QString why; !watch.start(opt.database, myStation, why)) {
        complain(QStringLiteral("cannot watch the station's commits: %1").arg(why));
        ::close(labelFd);
        return kDatabaseFailed;
    }
    auto unhook = [&] { watch.stop(); };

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
        plugin.dbSync(nullptr, session->rawHandle(), nullptr);
        plugin.openStation(nullptr, false);
    } catch (const std::exception &e) {
        complain(QStringLiteral("opening the station failed: %1").arg(QString::fromUtf8(e.what())));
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
        complain(QStringLiteral("the station has no btnIniciarPesagem"));
        unhook();
        session.reset();
        ::close(labelFd);
        return kCallFailed;
    }
    const QString startCaption = start->text();

    // Whatever box the station opens is an error of the run: noted and closed. With a stalled
    // printer the first box is the one the run waits for. A station beside others loses a race
    // now and then: another station weighed the side it showed first. Then the operator presses
    // start again and the side on the hook goes down the line unweighed here (checked at the
    // end: only where another station did weigh).
    qint64 firstBoxNs = -1;
    int lost = 0;
    bool restartWanted = false;
    // The operator's reversals: between two of the station's steps, "&Estornar", then Yes.
    auto *reverse = start->window()->findChild<QAbstractButton *>(QStringLiteral("btnEstornar"));
    const int reverseEvery = o.reversals > 0 ? std::max(1, wanted / (o.reversals + 1)) : 0;
    int reversalsAsked = 0, reversalsDone = 0;
    bool reversalWanted = false, reversing = false;
    QStringList reversalFaults;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        // Only while the side just recorded still hangs for a while: a stop while the next side
        // settles would leave that side unweighed (a stopped station re-arms on an empty hook).
        qint64 hangsMs = 0;
        const bool lastStillHangs = !recorded.isEmpty() && scale.sideNow(&hangsMs) == recorded.last().simSide
                                    && hangsMs > 700;
        if (reversalWanted && lastStillHangs && reverse && reverse->isEnabled() && !QApplication::activeModalWidget()
            && !db.inTransaction()) {
            reversalWanted = false;
            reversing = true;
            ++reversalsAsked;
            // Posted: the click runs the question's own loop, in which this timer answers it.
            QTimer::singleShot(0, reverse, [&, reverse] {
                reverse->click();
                reversing = false;
                restartWanted = true;
                // The side it undid: one of this station's own that lost its note.
                int undone = 0;
                for (RecordedSide &r : recorded)
                    if (!r.reversed && !stationWeighed(db, {r.idRegistro, r.banda}, myStation)) {
                        r.reversed = true;
                        ++undone;
                        known.remove({r.idRegistro, r.banda});
                        const auto cancel = query(
                            db,
                            QStringLiteral("SELECT COUNT(*) FROM korvo_mat.integracao_fila_ecotrace q "
                                           "JOIN korvo_pec.registro_abate a ON a.id_registro_abate = :id "
                                           "WHERE q.recurso = 'CancelaPeso' AND q.banda = :banda "
                                           "AND q.id_carcaca_pesagem = a.id_carcaca_pesagem"),
                            {{QStringLiteral("id"), r.idRegistro}, {QStringLiteral("banda"), r.banda}});
                        if (cancel.rows.value(0).value(0).toLongLong() < 1)
                            reversalFaults << QStringLiteral("animal %1 side %2 reversed without its cancellation queued")
                                                  .arg(r.idRegistro)
                                                  .arg(r.banda == 1 ? u'A' : u'B');
                    }
                reversalsDone += undone;
                if (undone != 1)
                    reversalFaults << QStringLiteral("a reversal undid %1 of this station's sides, not 1").arg(undone);
            });
        }
        // Once the station has stopped after the box, as the operator would.
        if (restartWanted && !reversing && !QApplication::activeModalWidget() && start->text() == startCaption) {
            restartWanted = false;
            start->click();
        }
        if (QWidget *modal = QApplication::activeModalWidget()) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (reversing && box && box->text() == QLatin1String("Deseja estornar a ultima pesagem?")) {
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
                return;
            }
            if (box && box->text().contains(weighing::kLadoJaPesado)) {
                ++lost;
                restartWanted = recorded.size() + lost < wanted;
                modal->close();
                if (!restartWanted)
                    line.quit();
                return;
            }
            errors << (box ? box->text() : modal->windowTitle());
            if (firstBoxNs < 0)
                firstBoxNs = clock.nsecsElapsed();
            modal->close();
            if (o.labelStall)
                line.quit();
        }
    });
    // The sides this station's commits weighed, looked at outside the station's own transactions.
    auto checkCommits = [&] {
        if (db.inTransaction())
            return;
        for (const CommitWatch::Weighed &w : watch.take()) {
            if (known.contains(w.side))
                continue;
            // A commit of this station may have touched an animal whose other side another
            // station weighs: the side is this station's only if it says so.
            if (!stationWeighed(db, w.side, myStation))
                continue;
            RecordedSide r{.idRegistro = w.side.first, .banda = w.side.second, .committedNs = w.committedNs};
            // The side on the hook when it was committed is the last one that settled.
            for (const SettledSide &st : settled)
                if (st.atNs <= r.committedNs) {
                    r.simSide = st.side;
                    r.hung = st.weight;
                    r.settledNs = st.atNs;
                }
            recorded << r;
            known.insert(w.side);
            if (reverseEvery > 0 && reversalsAsked < o.reversals && recorded.size() % reverseEvery == 0)
                reversalWanted = true;
            // A moment after the side is recorded, once the station has shown it.
            if (!o.screenshot.isEmpty() && recorded.size() == (wanted + 1) / 2)
                QTimer::singleShot(kAutoEmptyMs, start, [&o, start] {
                    if (!start->window()->grab().save(o.screenshot))
                        complain(QStringLiteral("cannot save %1").arg(o.screenshot));
                });
        }
        if (recorded.size() + lost >= wanted)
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
        } else if (o.serviceFault == QLatin1String("drip")) {
            f.mode = ecotracesim::Mode::Drip;
            f.delayMs = 900; // each byte inside the channel's silence limit
        } else if (o.serviceFault == QLatin1String("endless")) {
            f.mode = ecotracesim::Mode::Endless;
            f.delayMs = 10;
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
        if (db.inTransaction())
            return -1;
        return query(db, QStringLiteral("SELECT COUNT(*) FROM korvo_mat.integracao_fila_ecotrace "
                                        "WHERE situacao = 'PENDENTE'"))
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
        // A joined station's service is the plant's, which may be gone with the station that
        // brought it: it helps deliver for a while, then leaves what waits to the others.
        QTimer helped;
        helped.setSingleShot(true);
        if (o.join) {
            QObject::connect(&helped, &QTimer::timeout, &line, &QEventLoop::quit);
            helped.start(15000);
        }
        line.exec();
        timedOut = !deadline.isActive();
    }
    backlog.stop();
    // Let the poll see the last commits, and the station finish what it was doing.
    QTimer::singleShot(50, &line, &QEventLoop::quit);
    line.exec();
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
        const auto rows = query(db, QStringLiteral("SELECT chave_idempotencia, situacao, id_carcaca_pesagem, banda "
                                                   "FROM korvo_mat.integracao_fila_ecotrace "
                                                   "ORDER BY id_integracao_fila_ecotrace"));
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
    // A plant joined has its own printers and service, not this run's: only its weighings are checked.
    const bool ownPlant = !o.join;
    // Every report the outbox holds as sent was applied once by the service, in the outbox's order.
    for (const QString &key : sentKeys)
        if (const int n = trace.appliedCount(key.toStdString()); ownPlant && n != 1)
            faults << QStringLiteral("report %1 applied %2 times").arg(key).arg(n);
    if (ownPlant && appliedKeys != sentKeys)
        faults << QStringLiteral("the service applied the reports in another order than they were queued");
    if (ownPlant && stillPending > 0 && !o.labelStall)
        faults << QStringLiteral("%1 report(s) still pending at the end").arg(stillPending);
    if (ownPlant && refusedForGood > 0 && o.serviceFault != QLatin1String("success-false"))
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
        const QString expected = QStringLiteral("Peso gravado, mas a etiqueta não foi impressa");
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
    // A plant joined may print no per-carcass label at all (its company's parameters say so).
    const bool plantPrintsLabels =
        ownPlant
        || query(db, QStringLiteral("SELECT COUNT(*) FROM korvo_pec.parametros WHERE etq_abate_sem_rastreabilidade = 1"))
                   .rows.value(0)
                   .value(0)
                   .toLongLong()
               > 0;
    QSet<int> simSidesSeen;
    std::vector<bool> updateUsed(updates.size(), false);
    for (const RecordedSide &r : recorded) {
        if (r.reversed)
            continue;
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

        const auto w = query(
            db,
            QStringLiteral("SELECT c.id_carcaca_pesagem, c.peso1, c.peso2, c.id_especie_gado, k.id_especie_gado, "
                           "k.peso_inicial, k.peso_final, k.ativo FROM korvo_pec.registro_abate r "
                           "JOIN korvo_pec.carcaca_pesagem c ON c.id_carcaca_pesagem = r.id_carcaca_pesagem "
                           "LEFT JOIN korvo_pec.classificacao_pesagem k "
                           "ON k.id_classificacao_pesagem = c.id_classificacao_pesagem "
                           "WHERE r.id_registro_abate = :id"),
            {{QStringLiteral("id"), r.idRegistro}});
        if (w.rows.isEmpty()) {
            faults << QStringLiteral("%1: no carcass weighing row").arg(who);
            continue;
        }
        const auto &row = w.rows[0];
        const double peso = (r.banda == 1 ? row[1] : row[2]).toDouble();
        QString why;
        // What the station noted it recorded from: the reading must be the side that hung, and
        // the tare the species group's (when the office may change tares meanwhile, the one the
        // station noted: the plant's own check holds it against the office's changes).
        const auto note = query(db,
                                QStringLiteral("SELECT peso_lido, tara FROM korvo_pec.carcaca_pesagem_estacao "
                                               "WHERE id_registro_abate = :id AND banda = :banda"),
                                {{QStringLiteral("id"), r.idRegistro}, {QStringLiteral("banda"), r.banda}});
        if (note.rows.isEmpty())
            faults << QStringLiteral("%1: no note of the station that weighed it").arg(who);
        else if (std::abs(note.rows[0][0].toDouble() - r.hung) > kWeightTolerance)
            faults << QStringLiteral("%1: recorded from a reading of %2 kg, hung %3 kg")
                          .arg(who)
                          .arg(note.rows[0][0].toDouble(), 0, 'f', 1)
                          .arg(r.hung, 0, 'f', 1);
        // From the reading as the scale sent it (one decimal), once it is known to be the side's.
        const double lido = note.rows.isEmpty() ? r.hung : note.rows[0][0].toDouble();
        const double expected =
            expectedNet(db, r.idRegistro, lido, why,
                        o.officeTares && !note.rows.isEmpty() ? std::optional<double>(note.rows[0][1].toDouble())
                                                               : std::nullopt);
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
        else if (!o.labelStall && plantPrintsLabels)
            faults << QStringLiteral("%1: no label").arg(who);

        const std::string side = "\"in_nr_banda\":" + std::to_string(r.banda) + ",\"in_peso\":\""
                                 + QString::number(peso, 'f', 2).toStdString() + "\"";
        bool reported = false;
        for (size_t i = 0; i < updates.size() && !reported; ++i)
            if (!updateUsed[i] && updates[i].status == 200 && updates[i].body.find(side) != std::string::npos)
                updateUsed[i] = reported = true;
        if (reported)
            ++reportsMatched;
        else if (ownPlant && !(o.serviceFault == QLatin1String("success-false")
                               && refusedSides.contains({row[0].toLongLong(), r.banda})))
            faults << QStringLiteral("%1: no traceability report of %2 kg").arg(who).arg(peso, 0, 'f', 2);
    }
    if (!timedOut && !o.labelStall && recorded.size() + lost != wanted)
        faults << QStringLiteral("%1 sides recorded and %2 lost to another station for %3 hung")
                      .arg(recorded.size())
                      .arg(lost)
                      .arg(wanted);
    faults << reversalFaults;
    if (reversalsDone != o.reversals && !timedOut)
        faults << QStringLiteral("%1 of %2 reversals done").arg(reversalsDone).arg(o.reversals);
    if (lost > 0
        && query(db, QStringLiteral("SELECT COUNT(*) FROM korvo_pec.carcaca_pesagem_estacao WHERE estacao <> :me"),
                 {{QStringLiteral("me"), myStation}})
                   .rows.value(0)
                   .value(0)
                   .toLongLong()
               == 0)
        faults << QStringLiteral("%1 side(s) refused as weighed elsewhere, but no other station weighed").arg(lost);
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
    if (lost > 0 || o.join)
        std::printf("  sides another station weighed first: %d (\"already weighed\" here)\n", lost);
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
        parseOptions(app);
        complain(QStringLiteral("no display: set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen to "
                                "run without windows"));
        return kNoDisplay;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvo-host"));
    QApplication::setQuitOnLastWindowClosed(true);

    const Options o = parseOptions(app);
    if (!o.station.isEmpty())
        qputenv("ClientName", o.station.toLocal8Bit());
    if (o.closeAfterMs > 0)
        closeWindowsPeriodically(o.closeAfterMs);

    db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
    db::sqlite::installOracleDialect();

    if (o.command == Options::Command::Auto)
        return runAuto(o);

    // The run's own settings, if it needs any, live as long as the run.
    QTemporaryDir work;
    if (!work.isValid()) {
        complain(QStringLiteral("cannot create a working folder"));
        return kDatabaseFailed;
    }
    if (o.command == Options::Command::Station && !prepareInstallationSettings(o.database, work.path()))
        return kDatabaseFailed;
    std::unique_ptr<db::Connection> session;
    try {
        hostdb::DemoPlantOptions plant;
        if (o.scalePort > 0)
            plant.scalePort = o.scalePort;
        plant.traceabilityUrl = o.traceabilityUrl;
        plant.labelPort = o.labelPort;
        if (o.makePlant && !o.station.isEmpty())
            plant.stationName = o.station;
        hostdb::DemoPlantSummary made;
        session = openPlant(o, o.makePlant ? PlantUse::Fresh : PlantUse::CreateWhenMissing, plant, made);
        if (o.makePlant) {
            std::printf("korvo-host: plant made on %s: %d sides waiting\n", qUtf8Printable(shownTarget(o.database)),
                        made.pendingSides);
            return kOk;
        }
        leaveHandOffRows(*session, o);
    } catch (const PlantRefused &e) {
        complain(QString::fromUtf8(e.what()));
        return e.exitCode;
    } catch (const std::exception &e) {
        complain(QStringLiteral("host database %1: %2")
                     .arg(shownTarget(o.database), QString::fromUtf8(e.what())));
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

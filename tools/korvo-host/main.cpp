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

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <dlfcn.h>
#include <memory>

namespace {

enum ExitCode {
    kOk = 0,
    kUsage = 2,
    kDatabaseFailed = 3,
    kLoadFailed = 4,
    kSymbolMissing = 5,
    kCallFailed = 6,
    kNotAvailable = 7,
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
};

void fail(const QString &text)
{
    std::fprintf(stderr, "korvo-host: %s\n", qUtf8Printable(text));
}

bool parseOptions(QApplication &app, Options &o)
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
    p.addOptions({database, plugin, nonModal, language, station, company, seed, closeAfter, lookup, autoRun});
    p.addPositionalArgument(QStringLiteral("select"), QStringLiteral("The statement of --lookup."), QStringLiteral("[select]"));
    p.process(app);

    bool ok = true;
    auto number = [&](const QCommandLineOption &opt, int &out) {
        bool isNumber = false;
        out = p.value(opt).toInt(&isNumber);
        if (!isNumber) {
            fail(QStringLiteral("--%1 needs a whole number").arg(opt.names().constLast()));
            ok = false;
        }
    };
    o.database = p.value(database);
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
        number(autoRun, o.autoSides);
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
        hostdb::createDemoPlant(o.database, static_cast<quint32>(o.seed));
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

int runAuto(const Options &)
{
    // The headless line run is driven from here once the build has it.
    fail(QStringLiteral("--auto is not available in this build"));
    return kNotAvailable;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvo-host"));
    QApplication::setQuitOnLastWindowClosed(true);

    Options o;
    if (!parseOptions(app, o))
        return kUsage;
    if (!o.station.isEmpty())
        qputenv("ClientName", o.station.toLocal8Bit());
    if (o.closeAfterMs > 0)
        closeWindowsPeriodically(o.closeAfterMs);

    db::sqlite::setRoutineInstaller(&hostdb::registerHostRoutines);
    db::sqlite::installOracleDialect();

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
        return runAuto(o);
    case Options::Command::Station:
        break;
    }
    return runStation(o, std::move(session));
}

// ecotrace-sim: the traceability service on loopback, for tests, the demo and people.
#include "CommandLine.h"
#include "EcoTraceSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

namespace {
// Takes a spec apart from the outside in: the key after "@", then the path before "=", then the
// ":"-separated rest. "/auth/get-token=error:2:503@a:b" gives path "/auth/get-token", mode text
// "error", times 2, status 503 and key "a:b". Parts left out keep what `f` already holds. On
// false, `path` and `f` may be half filled, so the caller must drop them.
bool parseFailure(const QString &spec, std::string &path, ecotracesim::Failure &f)
{
    // PATH=MODE[:TIMES[:STATUS]][@KEY]; a key holds ':' itself, so it goes last.
    const qsizetype at = spec.indexOf(u'@');
    const QString head = at < 0 ? spec : spec.left(at);
    if (at >= 0) {
        f.key = spec.mid(at + 1).toStdString();
        // An empty key in a Failure means every request on the path, so a trailing "@" is refused
        // rather than silently widening the failure.
        if (f.key.empty())
            return false;
    }
    // The last "=" is the separator, so a path may itself contain "=". The test below turns down
    // both a missing "=" (-1) and an empty path (0).
    const qsizetype eq = head.lastIndexOf(u'=');
    if (eq <= 0)
        return false;
    path = head.left(eq).toStdString();
    const QStringList parts = head.mid(eq + 1).split(u':');
    if (!ecotracesim::parseMode(parts.value(0).toStdString(), f.mode))
        return false;
    // Starts true because TIMES and STATUS are optional. Each toInt overwrites it, so STATUS is
    // read only while it still holds: in "hang:x:500" the valid 500 would otherwise hide the bad
    // "x".
    bool ok = true;
    if (parts.size() > 1)
        f.times = parts[1].toInt(&ok);
    if (ok && parts.size() > 2)
        f.status = parts[2].toInt(&ok);
    return ok;
}
} // namespace

int main(int argc, char *argv[])
{
    // Its event loop is never run: the main thread ends up waiting in sigwait while the simulator
    // serves on its own thread.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ecotrace-sim"));
    tools::CommandLine cl(QStringLiteral(
        "Simulates the traceability service on a loopback address.\n\n"
        "Tokens: POST /Ecotrace/Autenticacao {cnpj,email,password} and POST /auth/get-token {email,password}.\n"
        "Every other path is an operation: it needs a valid token in \"x-access-token\" or\n"
        "\"Authorization: Bearer\" and answers {\"msg\":...,\"success\":true}; paths ending in\n"
        "SolicitaCodigoBarras issue a barcode, paths ending in ConsultaSequencial answer a sequence.\n\n"
        "Failure modes (--fail PATH=MODE[:TIMES[:STATUS]][@KEY], or\n"
        "POST /_sim/failure?path=&mode=&times=&status=&delay=&key=); with a KEY only the requests\n"
        "carrying that Idempotency-Key (one report) meet the failure:\n"
        "  refuse         close the connection without a reply\n"
        "  hang           accept and never answer\n"
        "  slow           answer after --delay ms\n"
        "  drip           answer one byte every --delay ms\n"
        "  endless        answer with a body that never ends, 64 KiB every --delay ms\n"
        "  error          HTTP STATUS with a JSON error body\n"
        "  page           HTTP STATUS with an HTML page\n"
        "  error-empty    HTTP STATUS with an empty body\n"
        "  garbage        200 with a body that is not JSON\n"
        "  success-false  200 with {\"msg\":...,\"success\":false}\n"
        "  unclear        200 with {\"msg\":...,\"success\":null}, neither taken nor refused\n"
        "  empty          200 with an empty body\n"
        "  lost-reply     apply the request as normal, then drop the connection without answering\n\n"
        "Idempotency: an operation request with an \"Idempotency-Key\" header is applied once; a later\n"
        "request with the same key gets the first answer again and is not applied (a failure mode set\n"
        "on the path still answers first).\n\n"
        "GET /_sim/requests lists the requests received (bodies are not shown), each with its \"key\",\n"
        "whether it was a \"repeat\" of a key already applied and whether it was \"applied\";\n"
        "POST /_sim/reset clears failures, requests and remembered keys. Stop with Ctrl+C or SIGTERM."),
                          2);
    QCommandLineParser &p = cl.parser();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 = any free port; printed)."),
                                     QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("Login the token paths accept."),
                                     QStringLiteral("login"));
    const QCommandLineOption passOpt(QStringLiteral("password-file"),
                                     QStringLiteral("File whose first line is the password the token paths accept."),
                                     QStringLiteral("file"));
    const QCommandLineOption anyOpt(QStringLiteral("accept-any"), QStringLiteral("Accept any login and password."));
    const QCommandLineOption ttlOpt(QStringLiteral("token-lifetime"), QStringLiteral("Token lifetime in seconds."),
                                    QStringLiteral("seconds"), QStringLiteral("300"));
    const QCommandLineOption failOpt(QStringLiteral("fail"), QStringLiteral("Failure for a path (repeatable)."),
                                     QStringLiteral("PATH=MODE[:TIMES[:STATUS]][@KEY]"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Delay of slow, drip and endless, in ms."),
                                      QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"), QStringLiteral("Do not print one line per request."));
    p.addOptions({portOpt, userOpt, passOpt, anyOpt, ttlOpt, failOpt, delayOpt, quietOpt});
    cl.process(app);

    ecotracesim::Options o;
    o.port = cl.integer(QStringLiteral("port"), 0, 65535);
    o.tokenLifetimeSeconds = cl.integer(QStringLiteral("token-lifetime"), 1, 365 * 86400);
    o.acceptAnyCredentials = p.isSet(anyOpt);
    o.user = p.value(userOpt).toStdString();
    if (p.isSet(passOpt)) {
        QFile f(p.value(passOpt));
        if (!f.open(QIODevice::ReadOnly))
            cl.fail(QStringLiteral("cannot read the password file"));
        // Only the first line counts. trimmed() drops the line end along with any spaces around
        // the password.
        o.password = QString::fromUtf8(f.readLine()).trimmed().toStdString();
    }
    if (!o.acceptAnyCredentials && (o.user.empty() || o.password.empty()))
        cl.fail(QStringLiteral("give --user and --password-file, or --accept-any"));
    // One delay serves all the --fail options, wherever it stands on the command line.
    const int delay = cl.integer(QStringLiteral("delay"), 0, 3600000);

    // Signals are taken by sigwait below; block them before the server thread starts.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    // A new thread inherits the mask of the thread that creates it. Were these signals left
    // unblocked in the server thread, their default action could end the process before stop()
    // runs.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    // Writing to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // Failures and the observer are set before start(), so they already hold for the first
    // request.
    ecotracesim::Simulator sim(o);
    for (const QString &spec : p.values(failOpt)) {
        std::string path;
        // A fresh Failure for each spec, so an omitted TIMES, STATUS or key falls back to its
        // default and not to the previous option's value.
        ecotracesim::Failure f;
        f.delayMs = delay;
        if (!parseFailure(spec, path, f))
            cl.fail(QStringLiteral("invalid --fail %1").arg(spec));
        sim.setFailure(path, f);
    }
    if (!p.isSet(quietOpt)) {
        // Runs on the server thread and captures nothing from main. A request that got no status
        // prints as "-> 0".
        sim.setObserver([](const ecotracesim::Request &r) {
            std::printf("%s %s%s%s -> %d\n", r.method.c_str(), r.path.c_str(), r.query.empty() ? "" : "?",
                        r.query.c_str(), r.status);
            // Output to a pipe or file is buffered in blocks; flushing lets a reader see each
            // request as it finishes.
            std::fflush(stdout);
        });
    }
    try {
        sim.start();
    } catch (const std::exception &e) {
        tools::complain(QString::fromUtf8(e.what()));
        return 1;
    }
    // Printed only once start() has returned, so a script can wait for this line and, with --port
    // 0, read the chosen port from it.
    std::printf("ecotrace-sim listening on %s\n", sim.baseUrl().c_str());
    std::fflush(stdout);
    int sig = 0;
    // Blocks until SIGINT or SIGTERM is pending and consumes it. Both lead to the same orderly
    // stop, so `sig` is not looked at.
    sigwait(&sigs, &sig);
    sim.stop();
    return 0;
}

/*
 * Wraps the Qt option parser for small tools. The constructor sets up help, process parses and
 * checks the argument count, and the typed getters read one option each. Bad input ends in fail,
 * which exits, so a getter that returns has a checked value.
 */
#include "CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

namespace tools {

void complain(const QString &text)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << text << Qt::endl;
}

CommandLine::CommandLine(const QString &description, int failureStatus) : failureStatus_(failureStatus)
{
    p_.setApplicationDescription(description);
    p_.addHelpOption();
}

void CommandLine::process(const QCoreApplication &app, int positionals, const QString &tooMany)
{
    p_.process(app);
    const QStringList args = p_.positionalArguments();
    // args.at(positionals) is the first surplus argument: with 1 allowed and "a b c" given, 'b' is
    // named.
    if (args.size() > positionals)
        fail(!tooMany.isEmpty() ? tooMany
                                : QStringLiteral("unexpected argument '%1'").arg(args.at(positionals)));
}

void CommandLine::fail(const QString &text) const
{
    complain(text);
    // Destructors of the callers' local objects do not run on this exit.
    std::exit(failureStatus_);
}

int CommandLine::integer(const QString &name, int min, int max) const
{
    bool ok = false;
    const int v = p_.value(name).toInt(&ok);
    // An empty value does not parse, so it fails as well; both bounds are allowed values.
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 must be a whole number from %2 to %3").arg(name).arg(min).arg(max));
    return v;
}

double CommandLine::real(const QString &name, double min, double max) const
{
    bool ok = false;
    const double v = p_.value(name).toDouble(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 must be a number from %2 to %3").arg(name).arg(min).arg(max));
    return v;
}

QChar CommandLine::character(const QString &name) const
{
    const QString v = p_.value(name);
    if (v.size() != 1 || v[0].unicode() > 255)
        fail(QStringLiteral("--%1 must be one character").arg(name));
    return v[0];
}

} // namespace tools

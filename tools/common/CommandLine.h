#pragma once

#include <QChar>
#include <QCommandLineParser>
#include <QString>

class QCoreApplication;

namespace tools {

// One line "<tool>: <text>" on standard error, the tool being the application's name.
void complain(const QString &text);

// The command line of a support tool: --help, option values read within their bounds, and one
// way out of a bad call: the complaint and the tool's own failure status.
class CommandLine {
public:
    CommandLine(const QString &description, int failureStatus);

    QCommandLineParser &parser() { return p_; }
    const QCommandLineParser &parser() const { return p_; }

    // Parses the arguments (--help prints and exits); arguments beyond the options are refused
    // unless the tool takes up to `positionals` of them, with `tooMany` when the tool says
    // how it wants them.
    void process(const QCoreApplication &app, int positionals = 0, const QString &tooMany = {});

    [[noreturn]] void fail(const QString &text) const;
    int integer(const QString &name, int min, int max) const;
    double real(const QString &name, double min, double max) const;
    // One Latin-1 character.
    QChar character(const QString &name) const;

private:
    QCommandLineParser p_;
    int failureStatus_;
};

} // namespace tools

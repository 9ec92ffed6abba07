/*
 * Finds and reads the station's settings file and builds the database role statement from it.
 * load() takes its path from filePath(), where an environment variable comes before the file
 * beside the executable. A missing file gives the default settings, while one open to other users
 * raises an error before its contents are read.
 */
#include "InstallationSettings.h"

#include "core/Erro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <sys/stat.h>

#include <optional>

namespace host {

QString hostExecutableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Qt knows the application's directory only once the application object exists; before that,
    // the Linux link to the running program is resolved instead.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString InstallationSettings::filePath()
{
    const QString fromEnv = qEnvironmentVariable("KORVO_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(hostExecutableDir()).filePath(QStringLiteral("korvo_pesagem.ini"));
}

QString InstallationSettings::setRoleStatement() const
{
    // The password goes into the statement without quotes, so an empty one, or one with a space,
    // quote or semicolon, throws before any text is built.
    static const QRegularExpression valida(QStringLiteral("^[A-Za-z0-9_$#]+$"));
    if (!valida.match(rolePassword).hasMatch())
        throw Erro(QStringLiteral("A senha do papel KORVO_USER não está configurada corretamente na instalação."));
    return QStringLiteral("SET ROLE KORVO_USER IDENTIFIED BY ") + rolePassword;
}

namespace {
// A whole positive number, or nothing.
std::optional<qlonglong> positive(const QSettings &ini, const QString &key)
{
    // A missing key, text such as "abc", zero and negative numbers all give nothing, so the
    // caller's default stays in place.
    bool ok = false;
    const qlonglong v = ini.value(key).toLongLong(&ok);
    if (ok && v > 0)
        return v;
    return std::nullopt;
}
} // namespace

InstallationSettings InstallationSettings::load()
{
    return load(filePath());
}

InstallationSettings InstallationSettings::load(const QString &file)
{
    InstallationSettings s;
    if (!QFileInfo(file).isFile())
        return s;
    struct stat st {};
    // The mask picks the group and other permission bits: mode 0640 leaves 040 and throws, mode
    // 0600 leaves 0 and passes.
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 && (st.st_mode & 0077) != 0)
        throw Erro(QStringLiteral("O arquivo de configuração da instalação %1 pode ser lido ou alterado por "
                                  "outros usuários e guarda senhas. Restrinja-o ao usuário da estação "
                                  "(chmod 600) e tente novamente.")
                       .arg(file));
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Database"));
    s.serverName = ini.value(QStringLiteral("ServerName")).toString();
    s.databaseName = ini.value(QStringLiteral("DatabaseName")).toString();
    s.userName = ini.value(QStringLiteral("UserName")).toString();
    s.password = ini.value(QStringLiteral("Password")).toString();
    s.rolePassword = ini.value(QStringLiteral("RolePassword")).toString();
    // The keys below carry their full path, so the group must be closed first; otherwise they
    // would be looked up under "Database/".
    ini.endGroup();
    if (const auto deadline = positive(ini, QStringLiteral("Labels/DeadlineMs")))
        s.labelDeadline = std::chrono::milliseconds(*deadline);
    if (const auto alert = positive(ini, QStringLiteral("Traceability/BacklogAlertMinutes")))
        s.backlogAlert = std::chrono::minutes(*alert);
    if (const auto setAside = positive(ini, QStringLiteral("Traceability/SetAsideAfterMinutes")))
        s.setAsideAfter = std::chrono::minutes(*setAside);
    s.trustedCaFile = ini.value(QStringLiteral("Traceability/TrustedCaFile")).toString();
    // A missing key, an empty value, "0" and "false" read as false; other text reads as true.
    s.allowPlainHttp = ini.value(QStringLiteral("Traceability/AllowPlainHttp")).toBool();
    return s;
}

} // namespace host

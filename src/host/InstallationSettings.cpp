#include "InstallationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace host {

QString hostExecutableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString InstallationSettings::filePath()
{
    const QString fromEnv = qEnvironmentVariable("KORVO_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(hostExecutableDir()).filePath(QStringLiteral("korvo_pesagem.ini"));
}

InstallationSettings InstallationSettings::load()
{
    return load(filePath());
}

InstallationSettings InstallationSettings::load(const QString &file)
{
    InstallationSettings s;
    if (!QFileInfo(file).isFile())
        return s;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Database"));
    s.serverName = ini.value(QStringLiteral("ServerName")).toString();
    s.databaseName = ini.value(QStringLiteral("DatabaseName")).toString();
    s.userName = ini.value(QStringLiteral("UserName")).toString();
    s.password = ini.value(QStringLiteral("Password")).toString();
    s.rolePassword = ini.value(QStringLiteral("RolePassword")).toString();
    ini.endGroup();
    bool ok = false;
    const qlonglong deadline = ini.value(QStringLiteral("Labels/DeadlineMs")).toLongLong(&ok);
    if (ok && deadline > 0)
        s.labelDeadline = std::chrono::milliseconds(deadline);
    const qlonglong alert = ini.value(QStringLiteral("Traceability/BacklogAlertMinutes")).toLongLong(&ok);
    if (ok && alert > 0)
        s.backlogAlert = std::chrono::minutes(alert);
    return s;
}

} // namespace host

#pragma once

#include <QString>

namespace host {

// Values that belong to the installation, not to the code: the database account and the
// role password. They come from an ini file, "korvo_pesagem.ini" beside the host executable
// or the file named by the environment variable KORVO_SETTINGS:
//
//   [Database]
//   ServerName=...      ; net service name (Oracle) -- informational here
//   DatabaseName=...    ; the database file a connection of our own opens
//   UserName=...
//   Password=...
//   RolePassword=...    ; the KORVO_USER role password
//
// The file holds secrets: keep it readable by the station's user only. Nothing here is
// ever logged or shown.
struct InstallationSettings {
    QString serverName;
    QString databaseName;
    QString userName;
    QString password;
    QString rolePassword;

    static QString filePath();
    // A missing or unreadable file gives empty values.
    static InstallationSettings load();
    static InstallationSettings load(const QString &file);
};

// The folder of the host program's executable.
QString hostExecutableDir();

} // namespace host

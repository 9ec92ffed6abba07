#pragma once

#include <QString>

#include <chrono>

namespace host {

// Values that belong to the installation, not to the code: the database account, the
// role password and how long a label may take to print. They come from an ini file,
// "korvo_pesagem.ini" beside the host executable or the file named by the environment
// variable KORVO_SETTINGS:
//
//   [Database]
//   ServerName=...      ; net service name (Oracle) -- informational here
//   DatabaseName=...    ; the database file a connection of our own opens
//   UserName=...
//   Password=...
//   RolePassword=...    ; the KORVO_USER role password
//
//   [Labels]
//   DeadlineMs=5000     ; a label file, device, FIFO or CUPS job that takes longer fails
//   [Traceability]
//   BacklogAlertMinutes=10 ; a report waiting longer turns the station's backlog red
//   SetAsideAfterMinutes=30 ; how long a report whose replies settle nothing is retried before
//                           ; it is set aside and the reports behind it go on
//   TrustedCaFile=...   ; PEM certificates to trust for the service besides the system's
//   AllowPlainHttp=0    ; 1 lets an http:// service off this machine be used (in clear)
//
// The file holds secrets: keep it readable by the station's user only. Nothing here is
// ever logged or shown.
struct InstallationSettings {
    QString serverName;
    QString databaseName;
    QString userName;
    QString password;
    QString rolePassword;
    // Missing, not a whole number or not positive: 5000 ms.
    std::chrono::milliseconds labelDeadline{5000};
    // Missing, not a whole number or not positive: 10 minutes.
    std::chrono::minutes backlogAlert{10};
    // Missing, not a whole number or not positive: 30 minutes.
    std::chrono::minutes setAsideAfter{30};
    QString trustedCaFile;
    bool allowPlainHttp = false;

    static QString filePath();
    // A missing or unreadable file gives empty values and the default label deadline. A
    // file that other users can read or write raises Erro.
    static InstallationSettings load();
    static InstallationSettings load(const QString &file);

    // "SET ROLE KORVO_USER IDENTIFIED BY <rolePassword>". A role password cannot be bound, so
    // it goes into the text: only what an unquoted password can be is accepted (Erro otherwise),
    // and the configuration cannot change the statement.
    QString setRoleStatement() const;
};

// The folder of the host program's executable.
QString hostExecutableDir();

} // namespace host

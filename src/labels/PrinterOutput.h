#pragma once

#include "core/Erro.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// The printer destinations a label can go to: a file or device path, a raw spool job on
// a CUPS queue, or a text job on the default CUPS destination.
namespace labels {

// How long one label may take to reach its destination before the print gives up, so a
// printer that stalls never holds the station. Process-wide; 5 s until set. Zero or less
// restores the default.
constexpr std::chrono::milliseconds kDefaultDeviceDeadline{5000};
void setDeviceDeadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds deviceDeadline();

// A destination refused for what it is, not for a failure to reach it: its message says
// why and is shown as it is.
class DestinoRecusado : public Erro {
public:
    using Erro::Erro;
};

// Creates or overwrites the file or device and writes the bytes. The path must be absolute;
// a new file is made 0600 and a symlink is followed only to a device or FIFO, otherwise
// DestinoRecusado is thrown. Throws Erro with
// "Problemas ao abrir a porta ...", "Problemas ao enviar dados ..." or
// "Problemas ao fechar a conexão ..." for the step that failed, and with
// "Tempo esgotado ao enviar a etiqueta para ..." when the device deadline passes first
// (a FIFO nobody reads, a device that does not drain).
void writeToPort(const QString &port, const QByteArray &bytes);

// Sends the bytes unchanged as a raw job to the first CUPS destination whose name
// contains `nameContains` (case-insensitive), or to the default destination when none
// does. Returns false, without raising, when nothing could be spooled (a scheduler that
// does not answer within the device deadline included).
bool printRaw(const QString &nameContains, const QByteArray &bytes);

// Prints UTF-8 text as a text job on the default CUPS destination. Throws Erro when there
// is no default destination or the job cannot be spooled within the device deadline.
void printTextOnDefault(const QByteArray &utf8Text);

} // namespace labels

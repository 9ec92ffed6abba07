#pragma once

#include <QByteArray>
#include <QString>

// The printer destinations a label can go to: a file or device path, a raw spool job on
// a CUPS queue, or a text job on the default CUPS destination.
namespace labels {

// Creates or overwrites the file or device and writes the bytes. Throws Erro with
// "Problemas ao abrir a porta ...", "Problemas ao enviar dados ..." or
// "Problemas ao fechar a conexão ..." for the step that failed.
void writeToPort(const QString &port, const QByteArray &bytes);

// Sends the bytes unchanged as a raw job to the first CUPS destination whose name
// contains `nameContains` (case-insensitive), or to the default destination when none
// does. Returns false, without raising, when nothing could be spooled.
bool printRaw(const QString &nameContains, const QByteArray &bytes);

// Prints UTF-8 text as a text job on the default CUPS destination. Throws Erro when there
// is no default destination or the job cannot be spooled.
void printTextOnDefault(const QByteArray &utf8Text);

} // namespace labels

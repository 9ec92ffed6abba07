// Random installation settings files and scale set-up files (PORT.INI, and the serial columns
// of the station row) through their readers.
#include "FuzzCheck.h"

#include "core/Erro.h"
#include "host/InstallationSettings.h"
#include "scale/Rotinas.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;

namespace {

// Set by LLVMFuzzerInitialize, which libFuzzer calls before the first input; writeFile
// dereferences it without a test.
QTemporaryDir *folder = nullptr;

// Each input overwrites the file of the same name, so the folder does not grow over a long run.
// The file is closed before its path is returned, so the readers find the bytes written out.
QString writeFile(const char *name, const QByteArray &bytes)
{
    const QString path = folder->filePath(QString::fromLatin1(name));
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "the fuzz folder is writable");
    f.write(bytes);
    f.close();
    // The settings reader refuses a file others can read.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

void installationSettings(const QByteArray &bytes)
{
    const host::InstallationSettings s = host::InstallationSettings::load(writeFile("korvo_pesagem.ini", bytes));
    check(s.labelDeadline.count() > 0, "a label deadline is positive");
    check(s.backlogAlert.count() > 0, "a backlog alert is positive");
}

void serialFile(const QByteArray &bytes)
{
    QSerialPort port;
    // A file without a usable speed may leave the port at the rate it had, so that rate is
    // accepted beside the supported ones.
    const auto before = port.baudRate();
    scale::loadSerialSettings(port, writeFile("PORT.INI", bytes));
    check(port.baudRate() == before || scale::isSupportedBaudRate(port.baudRate()), "only a supported speed");
    check(port.dataBits() >= QSerialPort::Data5 && port.dataBits() <= QSerialPort::Data8, "5 to 8 data bits");
    // Qt's parity values are 0 and 2 to 5; 1 is the gap between none and even, which a plain
    // number cast to the enum could hit.
    check(port.parity() != 1, "no unknown parity");
    check(port.flowControl() >= QSerialPort::NoFlowControl && port.flowControl() <= QSerialPort::SoftwareControl,
          "a known flow control");
}

// Numbers and texts are drawn beyond what a port accepts, such as data bits from -2 to 12, while
// the port has to end with 5 to 8.
void stationRow(FuzzedDataProvider &in)
{
    scale::StationSerialSettings s;
    s.porta = QString::fromStdString(in.ConsumeRandomLengthString(24));
    s.bitsSegundos = in.ConsumeIntegral<int>();
    s.bitsDados = in.ConsumeIntegralInRange<int>(-2, 12);
    s.bitsParada = in.ConsumeFloatingPoint<double>();
    s.paridade = QString::fromStdString(in.ConsumeRandomLengthString(12));
    s.controleFluxo = QString::fromStdString(in.ConsumeRandomLengthString(12));
    QSerialPort port;
    scale::applyStationSerialSettings(port, s);
    check(port.dataBits() >= QSerialPort::Data5 && port.dataBits() <= QSerialPort::Data8, "5 to 8 data bits");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzcheck::makeApplication(argc, argv);
    // Static, so the folder lasts as long as the process and is removed at normal exit. It is
    // created after the application object and therefore destroyed before it.
    static QTemporaryDir dir;
    check(dir.isValid(), "a private folder for the files");
    folder = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The file was just made private to its owner, so an Erro here is reported as a broken
    // invariant instead of being accepted as a refusal.
    try {
        installationSettings(bytes);
    } catch (const Erro &) {
        check(false, "a private settings file is never refused");
    }
    serialFile(bytes);
    // Reads the same input again from its start; the station row shares its bytes with the two
    // files.
    FuzzedDataProvider in(data, size);
    stationRow(in);
    return 0;
}

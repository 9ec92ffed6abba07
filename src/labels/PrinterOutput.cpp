#include "PrinterOutput.h"

#include "core/Erro.h"

#include <QFile>

#include <cups/cups.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace labels {
namespace {

const char *const kDocumentName = "Spooler Document Name";

struct Dests {
    cups_dest_t *list = nullptr;
    int count = 0;
    explicit Dests(http_t *http) { count = cupsGetDests2(http, &list); }
    ~Dests() { cupsFreeDests(count, list); }
    Dests(const Dests &) = delete;
    Dests &operator=(const Dests &) = delete;
};

struct Connection {
    http_t *http;
    Connection() :
        http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr))
    {
    }
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
};

// One document in one job; false when any step fails (the job is cancelled then).
bool spool(http_t *http, const char *dest, const char *format, const QByteArray &bytes)
{
    const int job = cupsCreateJob(http, dest, kDocumentName, 0, nullptr);
    if (job <= 0)
        return false;
    bool ok = cupsStartDocument(http, dest, job, kDocumentName, format, 1) == HTTP_STATUS_CONTINUE;
    if (ok && !bytes.isEmpty())
        ok = cupsWriteRequestData(http, bytes.constData(), static_cast<size_t>(bytes.size()))
             == HTTP_STATUS_CONTINUE;
    if (ok)
        return cupsFinishDocument(http, dest) == IPP_STATUS_OK;
    cupsFinishDocument(http, dest);
    cupsCancelJob2(http, dest, job, 0);
    return false;
}

} // namespace

void writeToPort(const QString &port, const QByteArray &bytes)
{
    const QString abrir = QStringLiteral("Problemas ao abrir a porta %1 da impressora !").arg(port);
    if (port.isEmpty())
        throw Erro(abrir);
    const int fd =
        ::open(QFile::encodeName(port).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Erro(abrir);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw Erro(QStringLiteral("Problemas ao enviar dados para a impressora !"));
        }
        done += n;
    }
    if (::close(fd) != 0)
        throw Erro(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
}

bool printRaw(const QString &nameContains, const QByteArray &bytes)
{
    Connection c;
    if (!c.http)
        return false;
    Dests dests(c.http);
    const cups_dest_t *chosen = nullptr;
    const QString wanted = nameContains.toUpper();
    for (int i = 0; i < dests.count && !chosen; ++i)
        if (QString::fromUtf8(dests.list[i].name).toUpper().contains(wanted))
            chosen = &dests.list[i];
    if (!chosen)
        chosen = cupsGetDest(nullptr, nullptr, dests.count, dests.list);
    if (!chosen)
        return false;
    return spool(c.http, chosen->name, CUPS_FORMAT_RAW, bytes);
}

void printTextOnDefault(const QByteArray &utf8Text)
{
    Connection c;
    if (c.http) {
        Dests dests(c.http);
        const cups_dest_t *dest = cupsGetDest(nullptr, nullptr, dests.count, dests.list);
        if (dest && spool(c.http, dest->name, CUPS_FORMAT_TEXT, utf8Text))
            return;
    }
    throw Erro(QStringLiteral("Problemas ao abrir a impressora padrão !"));
}

} // namespace labels

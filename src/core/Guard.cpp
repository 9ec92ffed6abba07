/*
 * Runs callbacks so that no exception leaves guard(). Abort ends silently; other exceptions go
 * through report() to one process-wide handler, or to the warning log when none is set.
 * setErrorHandler() swaps the slot report() reads.
 */
#include "Guard.h"

#include "Erro.h"

#include <QDebug>

namespace core {
namespace {
ErrorHandler &handlerSlot()
{
    static ErrorHandler handler;
    return handler;
}

void report(const std::exception &e) noexcept
{
    try {
        // An empty std::function tests false, which selects the log.
        if (auto &h = handlerSlot())
            h(e);
        else
            qWarning().noquote() << "Unhandled error:" << messageOf(e);
    } catch (const Abort &) {
    } catch (const std::exception &inner) {
        // The handler itself failed (for example the database is gone): never let it escape.
        qWarning().noquote() << "Error handler failed:" << messageOf(inner) << "while reporting:"
                             << messageOf(e);
    } catch (...) {
        qWarning() << "Error handler failed with an unknown exception";
    }
}
} // namespace

ErrorHandler setErrorHandler(ErrorHandler handler)
{
    return std::exchange(handlerSlot(), std::move(handler));
}

QString messageOf(const std::exception &e)
{
    if (auto *erro = dynamic_cast<const Erro *>(&e))
        return erro->mensagem();
    return QString::fromUtf8(e.what());
}

void guard(const std::function<void()> &f) noexcept
{
    try {
        f();
    } catch (const Abort &) {
    } catch (const std::exception &e) {
        report(e);
    } catch (...) {
        // A thrown non-standard type carries no message, so a generic Erro stands in for it.
        report(Erro(QStringLiteral("Erro desconhecido")));
    }
}

} // namespace core

#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace core {

// Receives every exception that escapes a guarded handler (except Abort).
using ErrorHandler = std::function<void(const std::exception &)>;

// Installs the application-wide handler; returns the previous one.
ErrorHandler setErrorHandler(ErrorHandler handler);

// The message of any exception as text (Erro's Portuguese message, or what()).
QString messageOf(const std::exception &e);

// Runs f; nothing escapes: Abort is dropped, anything else goes to the handler.
void guard(const std::function<void()> &f) noexcept;

// Wraps a slot so that it can be connected to a signal safely.
template <typename F>
auto guarded(F f)
{
    return [f = std::move(f)](auto &&...args) {
        guard([&] { f(std::forward<decltype(args)>(args)...); });
    };
}

} // namespace core

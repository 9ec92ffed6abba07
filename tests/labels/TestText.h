#pragma once

#include "core/Erro.h"

#include <QFile>
#include <QString>

#include <functional>

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The user message of what f raises; "<no error>" when nothing is raised, "<abort>" for an abort.
inline QString raised(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Erro &e) {
        return e.mensagem();
    } catch (const Abort &) {
        return QStringLiteral("<abort>");
    }
    return QStringLiteral("<no error>");
}

// The UTF-16LE code units of a text as hex digits, the way layout queries deliver it.
inline QString hexUtf16(const QString &s)
{
    QByteArray bytes;
    for (const QChar c : s) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

#pragma once

#include <QDateTime>

#include "core/Erro.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace db {

enum class FieldKind { Integer, Float, DateTime, Text };

inline bool isNumeric(FieldKind k)
{
    return k == FieldKind::Integer || k == FieldKind::Float;
}

// Named parameter values; names are matched without regard to letter case.
class Params {
public:
    void set(const QString &name, const QVariant &value);
    bool contains(const QString &name) const;
    QVariant value(const QString &name) const; // null variant when absent
    const QList<QPair<QString, QVariant>> &items() const { return items_; }
    void clear() { items_.clear(); }
    bool isEmpty() const { return items_.isEmpty(); }

private:
    QList<QPair<QString, QVariant>> items_; // names stored upper case
};

// A statement the engine rejected (or a connection it could not make).
class DatabaseError : public Erro {
public:
    DatabaseError(const QString &engineMessage, const QString &statement, int code = 0, const QString &sqlState = {});
    const QString &engineMessage() const { return engineMessage_; }
    const QString &statementFirstLine() const { return firstLine_; }
    int code() const { return code_; }
    // The server's SQLSTATE ("23505"), where the engine has one.
    const QString &sqlState() const { return sqlState_; }

private:
    QString engineMessage_;
    QString firstLine_;
    int code_;
    QString sqlState_;
};

// Canonical form of parameter and field names for case-insensitive matching.
QString foldName(const QString &name);

// Dates travel to and from the engine as this text.
inline constexpr const char *kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Reads a date as the engine stores it: "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss"; `lenient` also
// takes a "T" between date and time and a fraction of a second (dropped). Invalid when the text
// is anything else or names no real date or time. Hand-written: every date cell of every result
// passes here, and Qt's format parser costs microseconds each.
QDateTime parseStoredDateTime(QStringView text, bool lenient = false);
// The same reading as wall-clock date and time, without the local-time conversion a QDateTime
// costs (an mktime per cell); false where parseStoredDateTime gives an invalid date.
bool parseStoredDateParts(QStringView text, bool lenient, QDate &date, QTime &time);
// The same, on the engine's own bytes (a date's text is ASCII): no string to build first.
bool parseStoredDateParts(QLatin1String text, bool lenient, QDate &date, QTime &time);

// Makes local-time conversions read the zone once (see Types.cpp); idempotent.
void pinLocalTimeZone();

} // namespace db

/*
 * Turns a loosely typed label value into the type a query parameter expects. convertParam settles
 * nulls first, then follows the type number, using toNumber for numeric targets. When it returns
 * false, out is left as it was.
 */
#include "ParamBinding.h"

#include "U_EtiquetaZPL.h"

#include "core/Format.h"

#include <QDateTime>

#include <cmath>

namespace labels {
namespace {

// A date or date-time that holds no valid value counts as null too, so it is bound as null and not
// refused.
bool isNullValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return true;
    if (v.typeId() == QMetaType::QDateTime)
        return !v.toDateTime().isValid();
    if (v.typeId() == QMetaType::QDate)
        return !v.toDate().isValid();
    return false;
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Text is accepted if it parses as a number after trimming; dates and other types are refused.
bool toNumber(const QVariant &v, double &out)
{
    if (isNumber(v)) {
        out = v.toDouble();
        return true;
    }
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        out = core::strToFloat(core::trim(v.toString()), &ok);
        return ok;
    }
    return false;
}

// Days since 30/12/1899, the way a date-time travels as a number.
const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0));

} // namespace

bool convertParam(const QVariant &valor, quint8 tipoDados, QVariant &out)
{
    if (isNullValue(valor)) {
        out = QVariant();
        return true;
    }
    switch (tipoDados) {
    case ftString:
        out = core::variantToText(valor);
        return true;
    case ftInteger: {
        double d = 0;
        // The bound lies just under 2^63, about 9.22e18, so llround cannot overflow; NaN and
        // infinity are refused. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (!toNumber(valor, d) || !std::isfinite(d) || std::fabs(d) > 9.2e18)
            return false;
        out = static_cast<qlonglong>(std::llround(d));
        return true;
    }
    case ftFloat: {
        double d = 0;
        if (!toNumber(valor, d))
            return false;
        out = d;
        return true;
    }
    case ftDateTime: {
        if (valor.typeId() == QMetaType::QDateTime) {
            out = valor;
            return true;
        }
        if (valor.typeId() == QMetaType::QDate) {
            out = QDateTime(valor.toDate(), QTime(0, 0));
            return true;
        }
        if (valor.typeId() == QMetaType::QString) {
            const QString s = core::trim(valor.toString());
            for (const char *f : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy",
                                  "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
                // The whole text must match the format, so a date followed by a time falls through
                // the date-only patterns.
                const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(f));
                if (dt.isValid()) {
                    out = dt;
                    return true;
                }
            }
            return false;
        }
        double d = 0;
        // Three million days is about 2.6e14 ms, well inside 64 bits.
        if (!isNumber(valor) || !toNumber(valor, d) || !std::isfinite(d) || std::fabs(d) > 3e6)
            return false;
        // The fraction is the time of day: 1.5 becomes 129,600,000 ms, noon on the day after the
        // epoch.
        out = kEpoch.addMSecs(std::llround(d * 86400000.0));
        return true;
    }
    default:
        out = valor;
        return true;
    }
}

} // namespace labels

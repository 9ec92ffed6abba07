/*
 * Turns dataset rows into JSON text, guided by a map that gives each column its member name and
 * JSON type. rowObject() walks the map for the current row, taking each value from the column or,
 * if the dataset lacks it, a default for the type. The two public functions wrap that for a single
 * row, with an optional invoice array, and for a whole dataset.
 */
#include "UDeDadosParaJSON.h"

#include "Json.h"

#include "core/Format.h"
#include "db/Dataset.h"

using traceability::JsonObject;
using traceability::JsonValue;

namespace {

bool textBoolean(const QString &s)
{
    // Just the first character after trimming decides: "Sim", "true", "yes" and "10" are true, "N"
    // and blank are false.
    const QString t = core::trim(s);
    if (t.isEmpty())
        return false;
    const QChar c = t.at(0).toUpper();
    return c == u'T' || c == u'Y' || c == u'S' || c == u'1';
}

JsonValue valueOf(db::Field f, TJSONTipoCampo kind)
{
    switch (kind) {
    case TJSONTipoCampo::tpString:
        return JsonValue::string(f.asString());
    case TJSONTipoCampo::tpNumeric:
        // Integer columns keep the integer form and do not pass through a floating-point value.
        if (f.kind() == db::FieldKind::Integer)
            return JsonValue::integer(f.isNull() ? 0 : f.asLargeInt());
        return JsonValue::decimal(f.asFloat());
    case TJSONTipoCampo::tpInteger:
        return JsonValue::integer(f.isNull() ? 0 : f.asLargeInt());
    case TJSONTipoCampo::tpBoolean:
        if (f.isNull())
            return JsonValue::boolean(false);
        if (db::isNumeric(f.kind()))
            return JsonValue::boolean(f.asFloat() != 0);
        return JsonValue::boolean(textBoolean(f.asString()));
    case TJSONTipoCampo::tpDate:
        // Tests the text, not just null, so a blank date in a text column also becomes null.
        if (core::trim(f.asString()).isEmpty())
            return JsonValue::null();
        return JsonValue::string(f.asDateTime().toString(QStringLiteral("yyyy-MM-dd")));
    case TJSONTipoCampo::tpDateTime:
        if (core::trim(f.asString()).isEmpty())
            return JsonValue::null();
        return JsonValue::string(f.asDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    case TJSONTipoCampo::tpMoney:
        break;
    }
    return JsonValue::null();
}

JsonValue missingColumnValue(TJSONTipoCampo kind)
{
    switch (kind) {
    case TJSONTipoCampo::tpString:
        return JsonValue::string(QString());
    case TJSONTipoCampo::tpNumeric:
    case TJSONTipoCampo::tpInteger:
        return JsonValue::integer(0);
    case TJSONTipoCampo::tpBoolean:
        return JsonValue::boolean(false);
    case TJSONTipoCampo::tpDate:
    case TJSONTipoCampo::tpDateTime:
    case TJSONTipoCampo::tpMoney:
        break;
    }
    return JsonValue::null();
}

JsonObject rowObject(db::Dataset &ds, const TMapaDadosParaJSON &mapa)
{
    JsonObject obj;
    for (const TDeDadosParaJSON &e : mapa) {
        // Money entries are left out of the object altogether, not written as null.
        if (e.TipoDoCampoJSON == TJSONTipoCampo::tpMoney)
            continue;
        const std::optional<db::Field> f = ds.findField(e.NomeColunaDataSet);
        obj.set(e.NomeColunaAPI, f ? valueOf(*f, e.TipoDoCampoJSON) : missingColumnValue(e.TipoDoCampoJSON));
    }
    return obj;
}

} // namespace

QString LinhaParaJSON(db::Dataset *ADataSet, const TMapaDadosParaJSON &AMapa, const QString &AArrayNotas,
                      bool ATemNotas)
{
    // Gives an empty string, not an empty object. With a dataset, its current row is used and the
    // cursor stays put.
    if (!ADataSet)
        return {};
    JsonObject obj = rowObject(*ADataSet, AMapa);
    if (ATemNotas) {
        // Validated by reading; embedded as given, since it was written by these same rules.
        traceability::readJsonArray(AArrayNotas);
        obj.set(QStringLiteral("notas_fiscais"), JsonValue::raw(core::trim(AArrayNotas)));
    }
    return obj.toJson();
}

QString DataSetParaJSONArray(db::Dataset *ADataSet, const TMapaDadosParaJSON &AMapa)
{
    if (!ADataSet)
        return {};
    QString out = QStringLiteral("[");
    bool first = true;
    // Rewinds first and leaves the cursor at the end, so a caller that needs its position must
    // restore it. A dataset without rows gives "[]".
    ADataSet->first();
    while (!ADataSet->eof()) {
        if (!first)
            out += u',';
        first = false;
        out += rowObject(*ADataSet, AMapa).toJson();
        ADataSet->next();
    }
    out += u']';
    return out;
}

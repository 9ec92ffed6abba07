#include "Json.h"

#include "core/Erro.h"
#include "core/Format.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace traceability {

JsonValue JsonValue::boolean(bool b)
{
    JsonValue v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

JsonValue JsonValue::integer(qint64 i)
{
    JsonValue v;
    v.kind_ = Kind::Integer;
    v.int_ = i;
    return v;
}

JsonValue JsonValue::decimal(double d)
{
    JsonValue v;
    v.kind_ = Kind::Decimal;
    v.dec_ = d;
    return v;
}

JsonValue JsonValue::string(const QString &s)
{
    JsonValue v;
    v.kind_ = Kind::String;
    v.text_ = s;
    return v;
}

JsonValue JsonValue::object(const JsonObject &o)
{
    JsonValue v;
    v.kind_ = Kind::Object;
    v.text_ = o.toJson();
    return v;
}

JsonValue JsonValue::raw(const QString &json)
{
    JsonValue v;
    v.kind_ = Kind::Raw;
    v.text_ = json;
    return v;
}

QString JsonValue::toJson() const
{
    switch (kind_) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Bool:
        return bool_ ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer:
        return QString::number(int_);
    case Kind::Decimal:
        return u'"' + formatJsonDecimal(dec_) + u'"';
    case Kind::String:
        return quoteJson(text_);
    case Kind::Object:
    case Kind::Raw:
        return text_;
    }
    return {};
}

void JsonObject::set(const QString &name, const JsonValue &value)
{
    for (auto &m : members_) {
        if (m.first == name) {
            m.second = value;
            return;
        }
    }
    members_.push_back({name, value});
}

bool JsonObject::contains(const QString &name) const
{
    for (const auto &m : members_)
        if (m.first == name)
            return true;
    return false;
}

QString JsonObject::toJson() const
{
    QString out;
    out += u'{';
    bool first = true;
    for (const auto &m : members_) {
        if (!first)
            out += u',';
        first = false;
        out += quoteJson(m.first);
        out += u':';
        out += m.second.toJson();
    }
    out += u'}';
    return out;
}

namespace {
bool isLiteral(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'!': case u'$': case u'\'': case u'(': case u')': case u'*':
    case u'-': case u'.': case u'@': case u'_':
        return true;
    default:
        return false;
    }
}

void appendUnicodeEscape(QString &out, char16_t c)
{
    static const char16_t hex[] = u"0123456789ABCDEF";
    out += QLatin1String("\\u");
    out += QChar(hex[(c >> 12) & 0xF]);
    out += QChar(hex[(c >> 8) & 0xF]);
    out += QChar(hex[(c >> 4) & 0xF]);
    out += QChar(hex[c & 0xF]);
}
} // namespace

QString quoteJson(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    char16_t prev = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'/':
            // Only "</" is escaped, so the text can never close a script element.
            if (prev == u'<')
                out += QLatin1String("\\/");
            else
                out += u'/';
            break;
        default:
            if (isLiteral(c))
                out += qc;
            else
                appendUnicodeEscape(out, c);
        }
        prev = c;
    }
    out += u'"';
    return out;
}

QString formatJsonDecimal(double value)
{
    if (!std::isfinite(value))
        value = 0;
    return core::formatFloat(QStringLiteral("0.00"), value);
}

namespace {
// The reader rejects raw line breaks inside quoted texts (QJsonDocument lets them through).
void checkNoRawLineBreaks(const QByteArray &utf8)
{
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (!inString) {
            if (c == '"')
                inString = true;
            continue;
        }
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inString = false;
        } else if (c == '\n' || c == '\r') {
            throw Erro(QStringLiteral("JSON inválido: quebra de linha dentro de um texto (posição %1)").arg(i));
        }
    }
}

QJsonDocument readDocument(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    checkNoRawLineBreaks(utf8);
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError)
        throw Erro(QStringLiteral("JSON inválido: %1 (posição %2)").arg(err.errorString()).arg(err.offset));
    return doc;
}
} // namespace

QJsonObject readJsonObject(const QString &text)
{
    const QJsonDocument doc = readDocument(text);
    if (!doc.isObject())
        throw Erro(QStringLiteral("JSON inválido: um objeto era esperado"));
    return doc.object();
}

QJsonArray readJsonArray(const QString &text)
{
    const QJsonDocument doc = readDocument(text);
    if (!doc.isArray())
        throw Erro(QStringLiteral("JSON inválido: uma lista era esperada"));
    return doc.array();
}

bool tryReadJsonObject(const QString &text, QJsonObject &out)
{
    try {
        out = readJsonObject(text);
        return true;
    } catch (const Erro &) {
        return false;
    }
}

QString valueAsText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        return core::floatToStr(value.toDouble());
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QString memberAsText(const QJsonObject &object, const QString &name)
{
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        throw Erro(QStringLiteral("Membro \"%1\" não encontrado no JSON").arg(name));
    return valueAsText(it.value());
}

} // namespace traceability

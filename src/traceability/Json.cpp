/*
 * Writes the JSON texts sent to the service, reads JSON into Qt's types, and masks credentials in
 * a text. Writing goes from JsonObject through each member's JsonValue down to quoteJson, and a
 * nested object is kept as finished text. Reading passes through readDocument, which refuses raw
 * line breaks before Qt parses; valueAsText then turns a parsed value into plain text. Masking
 * uses a scanner of its own, SecretSpans, because it needs the positions of values in the original
 * text, and a parsed document no longer has them.
 */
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

// The object is written out here, so members set on it afterwards do not show up in this value.
// Finish the inner object before wrapping it.
JsonValue JsonValue::object(const JsonObject &o)
{
    JsonValue v;
    v.kind_ = Kind::Object;
    v.text_ = o.toJson();
    return v;
}

// The text goes into the output unchecked and unescaped, so a malformed one makes the whole
// enclosing document malformed.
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
        // A decimal travels as a quoted text, not as a JSON number: 12.5 gives "12.50" with the
        // quotes.
        return u'"' + formatJsonDecimal(dec_) + u'"';
    case Kind::String:
        return quoteJson(text_);
    case Kind::Object:
    case Kind::Raw:
        return text_;
    }
    return {};
}

// Searches the members one by one and replaces a match, so toJson() writes no name twice. Names
// are compared with letter case: "Token" and "token" are two members.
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
    // Room for the text and its two quotes, a lower bound only: an escaped character can take six
    // places, and the string then grows by itself.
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
    // NaN and the infinities have no JSON form, so they are written as "0.00".
    if (!std::isfinite(value))
        value = 0;
    return core::formatFloat(QStringLiteral("0.00"), value);
}

namespace {
// The reader rejects raw line breaks inside quoted texts (QJsonDocument lets them through).
void checkNoRawLineBreaks(const QByteArray &utf8)
{
    // Scanning bytes is enough: in UTF-8 every byte of a multi-byte character is 0x80 or above, so
    // none can be mistaken for a quote, a backslash or a line break.
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (!inString) {
            if (c == '"')
                inString = true;
            continue;
        }
        // Must come before the other tests, so that an escaped character neither closes the text
        // nor starts another escape. In "a\\" the second backslash clears the flag and the quote
        // after it ends the text.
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

// The position in either error message counts UTF-8 bytes from zero, not characters, so an
// accented letter before the error shifts it by one more.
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

// The output is assigned only after the whole read succeeded, so on false it keeps its earlier
// contents. Only Erro is turned into false; other exceptions pass through.
bool tryReadJsonObject(const QString &text, QJsonObject &out)
{
    try {
        out = readJsonObject(text);
        return true;
    } catch (const Erro &) {
        return false;
    }
}

// The result does not tell types apart: a JSON null and the text "null" both give null, and an
// undefined value gives an empty text, as an empty string does.
QString valueAsText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Qt hands an integer it holds as such back as a 64-bit one. Printing that directly keeps
        // every digit of ids above 2^53, which a double would round.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        return core::floatToStr(value.toDouble());
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        // Rewritten from the parsed tree, not copied from the source: blanks are gone, and objects
        // list their members in QJsonObject's key order.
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
    // Looking the member up with constFind separates an absent one, which throws, from one present
    // with null, which returns "null".
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        throw Erro(QStringLiteral("Membro \"%1\" não encontrado no JSON").arg(name));
    return valueAsText(it.value());
}

namespace {

// Members whose value is a credential or a token, by name, letter case ignored.
bool isSecretMember(const QString &name)
{
    // The whole name has to match, so "TOKEN" counts and "token_type" does not. Keep the list in
    // step with the one documented in Json.h.
    static const QStringList names{QStringLiteral("password"),      QStringLiteral("senha"),
                                   QStringLiteral("token"),         QStringLiteral("x-access-token"),
                                   QStringLiteral("authorization"), QStringLiteral("access_token"),
                                   QStringLiteral("refresh_token")};
    for (const QString &n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reads JSON text and notes where the values of secret members lie. Stops at the first thing
// that is not JSON.
class SecretSpans {
public:
    // Keeps a reference, so the text must outlive the scanner. The position is never rewound: use
    // one object for one read().
    explicit SecretSpans(const QString &text) : t_(text) {}

    // False when the text is not one JSON value (blanks around allowed).
    bool read()
    {
        if (!value(0))
            return false;
        blanks();
        // Anything left after the value, as in "{}x", makes the text not JSON.
        return i_ == t_.size();
    }
    // Half-open ranges [start, end) in UTF-16 units, ascending and without overlap. They mean
    // something only after read() returned true, since a failed scan may leave some behind.
    const QVector<std::pair<qsizetype, qsizetype>> &spans() const { return spans_; }

private:
    // Bounds the recursion between value(), object() and array(), so nesting in the input cannot
    // exhaust the stack.
    static constexpr int kMaxDepth = 256;

    bool at(char16_t c) const { return i_ < t_.size() && t_[i_].unicode() == c; }
    bool digit() const { return i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9'; }
    void blanks()
    {
        while (at(u' ') || at(u'\t') || at(u'\n') || at(u'\r'))
            ++i_;
    }
    bool word(QLatin1String w)
    {
        // Near the end of the text mid() gives a shorter view, which simply fails to match.
        if (QStringView(t_).mid(i_, w.size()) != w)
            return false;
        i_ += w.size();
        return true;
    }

    // On success the position is just past the value, with following blanks unread, so a recorded
    // range ends exactly at the value. After false the position means nothing and the whole scan
    // is given up.
    bool value(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        blanks();
        if (i_ >= t_.size())
            return false;
        switch (t_[i_].unicode()) {
        case u'{':
            return object(depth);
        case u'[':
            return array(depth);
        case u'"':
            return string(nullptr);
        case u't':
            return word(QLatin1String("true"));
        case u'f':
            return word(QLatin1String("false"));
        case u'n':
            return word(QLatin1String("null"));
        default:
            return number();
        }
    }

    bool object(int depth)
    {
        ++i_; // {
        blanks();
        // The empty object is settled before the loop, because the loop demands a name each round;
        // that is also what rejects {"a":1,}.
        if (at(u'}')) {
            ++i_;
            return true;
        }
        for (;;) {
            blanks();
            QString name;
            if (!at(u'"') || !string(&name))
                return false;
            blanks();
            if (!at(u':'))
                return false;
            ++i_;
            blanks();
            const qsizetype start = i_;
            if (!value(depth + 1))
                return false;
            // Inner values are finished first, so their ranges are already in the list when the
            // outer one is added. In {"token":{"senha":"x"}} the inner range {18, 21} is dropped
            // and {9, 22} takes its place, which keeps the list ordered and free of overlaps.
            if (isSecretMember(name)) {
                // A secret inside a secret goes with it.
                while (!spans_.isEmpty() && spans_.constLast().first >= start)
                    spans_.removeLast();
                spans_.append({start, i_});
            }
            blanks();
            if (at(u'}')) {
                ++i_;
                return true;
            }
            if (!at(u','))
                return false;
            ++i_;
        }
    }

    bool array(int depth)
    {
        ++i_; // [
        blanks();
        if (at(u']')) {
            ++i_;
            return true;
        }
        for (;;) {
            if (!value(depth + 1))
                return false;
            blanks();
            if (at(u']')) {
                ++i_;
                return true;
            }
            if (!at(u','))
                return false;
            ++i_;
        }
    }

    // Starts on the opening quote and ends past the closing one. With a null pointer it only finds
    // the end; otherwise it appends the characters with their escapes resolved.
    bool string(QString *decoded)
    {
        ++i_; // "
        while (i_ < t_.size()) {
            const char16_t c = t_[i_++].unicode();
            if (c == u'"')
                return true;
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                if (decoded)
                    decoded->append(QChar(c));
                continue;
            }
            if (i_ >= t_.size())
                return false;
            const char16_t e = t_[i_++].unicode();
            char16_t out = 0;
            switch (e) {
            case u'"':
            case u'\\':
            case u'/':
                out = e;
                break;
            case u'b':
                out = u'\b';
                break;
            case u'f':
                out = u'\f';
                break;
            case u'n':
                out = u'\n';
                break;
            case u'r':
                out = u'\r';
                break;
            case u't':
                out = u'\t';
                break;
            case u'u':
                for (int k = 0; k < 4; ++k, ++i_) {
                    const int h = i_ < t_.size() ? core::hexDigit(t_[i_]) : -1;
                    if (h < 0)
                        return false;
                    out = static_cast<char16_t>(out * 16 + h);
                }
                break;
            default:
                return false;
            }
            if (decoded)
                decoded->append(QChar(out));
        }
        return false;
    }

    bool number()
    {
        if (at(u'-'))
            ++i_;
        // A leading zero stands alone: for "012" the number ends after the 0, and the caller then
        // fails on the 1.
        if (at(u'0'))
            ++i_;
        else if (digit())
            while (digit())
                ++i_;
        else
            return false;
        if (at(u'.')) {
            ++i_;
            if (!digit())
                return false;
            while (digit())
                ++i_;
        }
        if (at(u'e') || at(u'E')) {
            ++i_;
            if (at(u'+') || at(u'-'))
                ++i_;
            if (!digit())
                return false;
            while (digit())
                ++i_;
        }
        return true;
    }

    const QString &t_;
    qsizetype i_ = 0;
    QVector<std::pair<qsizetype, qsizetype>> spans_;
};

} // namespace

QString maskSecretMembers(const QString &text)
{
    SecretSpans scan(text);
    if (!scan.read() || scan.spans().isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // Copies the stretch before each range and puts the mask in its place. For
    // {"token":"abc","id":7} the range is {9, 14}: the first 9 characters, the mask, then the rest
    // from 14 on. The mask brings its own quotes, so the result stays valid JSON even where the
    // value was a number or an object.
    for (const auto &[start, end] : scan.spans()) {
        out += QStringView(text).mid(from, start - from);
        out += QLatin1String("\"***\"");
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace traceability

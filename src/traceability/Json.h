#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include <memory>
#include <utility>

namespace traceability {

class JsonObject;

// A JSON value written exactly the way the traceability service expects: members in
// insertion order, no blanks, decimals as quoted two-decimal texts, every character
// outside a small safe set escaped as \uXXXX.
class JsonValue {
public:
    enum class Kind { Null, Bool, Integer, Decimal, String, Object, Raw };

    JsonValue() = default; // null
    static JsonValue null() { return {}; }
    static JsonValue boolean(bool b);
    static JsonValue integer(qint64 i);
    static JsonValue decimal(double d);
    static JsonValue string(const QString &s);
    static JsonValue object(const JsonObject &o);
    // JSON text that is already written by these rules (an array built elsewhere).
    static JsonValue raw(const QString &json);

    Kind kind() const { return kind_; }
    QString toJson() const;

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    qint64 int_ = 0;
    double dec_ = 0;
    QString text_; // string value, or raw/object text
};

class JsonObject {
public:
    // A member already present keeps its position and takes the new value.
    void set(const QString &name, const JsonValue &value);
    bool contains(const QString &name) const;
    int size() const { return static_cast<int>(members_.size()); }
    QString toJson() const;

private:
    QVector<std::pair<QString, JsonValue>> members_;
};

// The quoted, escaped form of a text.
QString quoteJson(const QString &text);
// Two decimals, "." separator, no grouping, at least one integer digit ("123.40").
QString formatJsonDecimal(double value);

// Reading. Raw line breaks inside quoted texts are syntax errors; errors are Erro.
QJsonObject readJsonObject(const QString &text);
QJsonArray readJsonArray(const QString &text);
// True when the text reads as a JSON object (nothing thrown).
bool tryReadJsonObject(const QString &text, QJsonObject &out);
// A member as text: a text's characters, an integer's digits, true/false, null,
// the JSON text of an object or array. An absent member raises an error naming it.
QString memberAsText(const QJsonObject &object, const QString &name);
QString valueAsText(const QJsonValue &value);

// What the integration log and the outbox keep of a text: in JSON, the value of every member
// that carries a credential or a token ("password", "senha", "token", "x-access-token",
// "authorization", "access_token", "refresh_token"; letter case ignored; at any depth) becomes
// "***" as a whole; everything else stays as it was, character for character. Text that is not
// JSON is kept as it is.
QString maskSecretMembers(const QString &text);

} // namespace traceability

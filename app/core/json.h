#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tarvo::json {
// UTF-8 of a QString. A lone surrogate is kept as its own 3-byte sequence instead of being
// replaced, so that canonical encoding and dump() refuse it rather than change the text.
std::string toUtf8Strict(const QString& text);
// The text of UTF-8 bytes, exactly: a leading U+FEFF is kept as a character (Qt's own
// conversion drops it as a byte-order mark). Bad sequences become U+FFFD.
QString fromUtf8(std::string_view bytes);
} // namespace tarvo::json

// QString travels through nlohmann::json as UTF-8 text.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<QString> {
    static void to_json(ordered_json& j, const QString& s) { j = tarvo::json::toUtf8Strict(s); }
    static void to_json(json& j, const QString& s) { j = tarvo::json::toUtf8Strict(s); }
    template <typename BasicJson>
    static void from_json(const BasicJson& j, QString& s)
    {
        if (!j.is_string())
            throw tarvo::TypeError(QStringLiteral("Expected a string"));
        s = tarvo::json::fromUtf8(j.template get_ref<const std::string&>());
    }
};
NLOHMANN_JSON_NAMESPACE_END

namespace tarvo {

// Keeps keys in insertion order and tells integers from floats.
using Json = nlohmann::ordered_json;

namespace json {

// The deepest nesting of lists and objects that parse() accepts. Every reader of a value
// (copy, compare, dump, canonical form) recurses once per level, so outside input must not
// choose the depth.
inline constexpr int maxDepth = 512;

// Parses UTF-8 JSON text; malformed text (bad UTF-8 and lone surrogates included) and text
// nested deeper than maxDepth raise FormatError.
Json parse(const QByteArray& text);
Json parse(std::string_view text);
// Compact UTF-8 text in the value's own key order; a string that is not valid UTF-8
// raises ArgumentError.
QByteArray dump(const Json& value);

QString typeNameOf(const Json& value);

// How many bytes at the start of `text` a JSON string carries as they are: printable ASCII
// other than '"' and '\\'. Readers and writers copy such runs whole; they are found eight bytes
// at a time.
std::size_t plainRunLength(const char* text, std::size_t size);

// The value as compact JSON text cut after about `limit` characters (then "..." follows), for
// error texts: it never fails and never recurses, whatever the value holds.
QString excerpt(const Json& value, qsizetype limit = 120);

// Typed reads of an object's keys. A missing key or a value of the wrong type
// raises TypeError naming the key; the "opt" forms take an absent key or null as no value.
const Json& at(const Json& object, std::string_view key);
QString getString(const Json& object, std::string_view key);
qint64 getInt(const Json& object, std::string_view key);
bool getBool(const Json& object, std::string_view key);
double getNumber(const Json& object, std::string_view key);
const Json& getObject(const Json& object, std::string_view key);
const Json& getArray(const Json& object, std::string_view key);
std::optional<QString> optString(const Json& object, std::string_view key);
std::optional<qint64> optInt(const Json& object, std::string_view key);
std::optional<bool> optBool(const Json& object, std::string_view key);
const Json* optObject(const Json& object, std::string_view key);
const Json* optArray(const Json& object, std::string_view key);

// The same checks for a bare value (an element of a list, say); `what` names it in the message.
QString asString(const Json& value, std::string_view what = "value");
qint64 asInt(const Json& value, std::string_view what = "value");
const Json& asObject(const Json& value, std::string_view what = "value");
const Json& asArray(const Json& value, std::string_view what = "value");

} // namespace json
} // namespace tarvo

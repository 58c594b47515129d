#include "core/json.h"

#include <limits>

namespace tarvo::json {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

[[noreturn]] void mistyped(std::string_view key, const char* expected, const Json& found)
{
    throw TypeError(QStringLiteral("Key \"%1\" must be %2, found %3")
                        .arg(keyText(key), QString::fromLatin1(expected), typeNameOf(found)));
}

const Json* find(const Json& object, std::string_view key)
{
    if (!object.is_object())
        throw TypeError(QStringLiteral("Expected an object to read \"%1\" from, found %2")
                            .arg(keyText(key), typeNameOf(object)));
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isInt(const Json& v)
{
    if (v.is_number_integer() && !v.is_number_unsigned())
        return true;
    return v.is_number_unsigned()
        && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
}

} // namespace

Json parse(const QByteArray& text)
{
    return parse(std::string_view(text.constData(), std::size_t(text.size())));
}

Json parse(std::string_view text)
{
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(QStringLiteral("Malformed JSON: %1").arg(QString::fromUtf8(e.what())),
                          QString::fromUtf8(text.data(), qsizetype(std::min<std::size_t>(text.size(), 200))));
    }
}

QByteArray dump(const Json& value)
{
    try {
        const std::string s = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return QByteArray(s.data(), qsizetype(s.size()));
    } catch (const nlohmann::json::exception& e) {
        throw ArgumentError(QStringLiteral("Value cannot be written as JSON: %1").arg(QString::fromUtf8(e.what())),
                            QStringLiteral("value"));
    }
}

std::string toUtf8Strict(const QString& text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) { // lone surrogates land here too, on purpose
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

QString typeNameOf(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return QStringLiteral("integer");
    if (value.is_number_float())
        return QStringLiteral("float");
    return QString::fromLatin1(value.type_name());
}

const Json& at(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v)
        throw TypeError(QStringLiteral("Missing key \"%1\"").arg(keyText(key)));
    return *v;
}

QString getString(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_string())
        mistyped(key, "a string", v);
    return QString::fromStdString(v.get_ref<const std::string&>());
}

qint64 getInt(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!isInt(v))
        mistyped(key, "an integer", v);
    return v.get<qint64>();
}

bool getBool(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_boolean())
        mistyped(key, "a boolean", v);
    return v.get<bool>();
}

double getNumber(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_number())
        mistyped(key, "a number", v);
    return v.get<double>();
}

const Json& getObject(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_object())
        mistyped(key, "an object", v);
    return v;
}

const Json& getArray(const Json& object, std::string_view key)
{
    const Json& v = at(object, key);
    if (!v.is_array())
        mistyped(key, "a list", v);
    return v;
}

std::optional<QString> optString(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        mistyped(key, "a string or null", *v);
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<qint64> optInt(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!isInt(*v))
        mistyped(key, "an integer or null", *v);
    return v->get<qint64>();
}

std::optional<bool> optBool(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        mistyped(key, "a boolean or null", *v);
    return v->get<bool>();
}

const Json* optObject(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_object())
        mistyped(key, "an object or null", *v);
    return v;
}

const Json* optArray(const Json& object, std::string_view key)
{
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_array())
        mistyped(key, "a list or null", *v);
    return v;
}

QString asString(const Json& value, std::string_view what)
{
    if (!value.is_string())
        mistyped(what, "a string", value);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 asInt(const Json& value, std::string_view what)
{
    if (!isInt(value))
        mistyped(what, "an integer", value);
    return value.get<qint64>();
}

const Json& asObject(const Json& value, std::string_view what)
{
    if (!value.is_object())
        mistyped(what, "an object", value);
    return value;
}

const Json& asArray(const Json& value, std::string_view what)
{
    if (!value.is_array())
        mistyped(what, "a list", value);
    return value;
}

} // namespace tarvo::json

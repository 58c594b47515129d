#include "core/json.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>
#include <vector>

namespace tarvo::json {

namespace {

QString keyText(std::string_view key)
{
    return fromUtf8(key);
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

// Whether lists and objects open deeper than maxDepth anywhere in the text. Brackets inside
// strings do not count; malformed text is left to the parser.
bool nestedTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

QString sourceExcerpt(std::string_view text)
{
    return fromUtf8(text.substr(0, std::min<std::size_t>(text.size(), 200)));
}

// A scalar as JSON text, a string cut to `limit` bytes first so a long one is never copied whole.
std::string scalarText(const Json& value, std::size_t limit)
{
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.size() > limit)
            return Json(s.substr(0, limit)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

QString fromUtf8(std::string_view bytes)
{
    static constexpr char bom[] = "\xEF\xBB\xBF";
    if (bytes.size() < 3 || std::memcmp(bytes.data(), bom, 3) != 0)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

Json parse(const QByteArray& text)
{
    return parse(std::string_view(text.constData(), std::size_t(text.size())));
}

Json parse(std::string_view text)
{
    if (nestedTooDeep(text))
        throw FormatError(QStringLiteral("Malformed JSON: nested deeper than %1 levels").arg(maxDepth),
                          sourceExcerpt(text));
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(QStringLiteral("Malformed JSON: %1").arg(QString::fromUtf8(e.what())), sourceExcerpt(text));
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

QString excerpt(const Json& value, qsizetype limit)
{
    const std::size_t most = std::size_t(std::max<qsizetype>(limit, 1));
    struct Open {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Open> open;
    std::string out;
    const auto write = [&](const Json& v) {
        if (v.is_object() || v.is_array()) {
            out += v.is_object() ? '{' : '[';
            open.push_back({&v, v.cbegin()});
        } else {
            out += scalarText(v, most);
        }
    };
    write(value);
    while (!open.empty() && out.size() <= most) {
        Open& top = open.back();
        const bool isObject = top.container->is_object();
        if (top.next == top.container->cend()) {
            out += isObject ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin())
            out += ',';
        if (isObject)
            out += scalarText(Json(top.next.key()), most) + ':';
        const Json& child = *top.next;
        ++top.next; // before write(), which may grow `open` and move `top`
        write(child);
    }
    if (out.size() <= most && open.empty())
        return fromUtf8(out);
    std::size_t cut = std::min(out.size(), most);
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
        --cut;
    out.resize(cut);
    return fromUtf8(out) + QStringLiteral("...");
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
    return fromUtf8(v.get_ref<const std::string&>());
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
    return fromUtf8(v->get_ref<const std::string&>());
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
    return fromUtf8(value.get_ref<const std::string&>());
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

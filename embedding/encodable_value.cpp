/*
 * Implements lookup, insertion and comparison for the ordered map, plus integer widening and kind
 * names. The map is two parallel vectors in which index i of one belongs to index i of the other.
 * Insertion keeps keys unique, and comparison relies on that.
 */
#include "embedding/encodable_value.h"

namespace tarvo::embedding {

// Going through insert settles duplicates: {a:1, b:2, a:3} becomes a:3, b:2.
EncodableMap::EncodableMap(std::initializer_list<std::pair<QString, EncodableValue>> entries)
{
    for (const auto& [key, value] : entries)
        insert(key, value);
}

void EncodableMap::insert(const QString& key, EncodableValue value)
{
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key) {
            m_values[i] = std::move(value);
            return;
        }
    }
    // Both vectors must grow together, or keys and values would no longer line up.
    m_keys.push_back(key);
    m_values.push_back(std::move(value));
}

const EncodableValue* EncodableMap::find(const QString& key) const
{
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key)
            return &m_values[i];
    }
    return nullptr;
}

// The index is not checked; it must be below size().
const EncodableValue& EncodableMap::valueAt(std::size_t index) const
{
    return m_values[index];
}

bool EncodableMap::operator==(const EncodableMap& other) const
{
    // With equal sizes and unique keys, finding each of our keys in the other map is enough; no
    // reverse pass is needed.
    if (size() != other.size())
        return false;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const EncodableValue* theirs = other.find(m_keys[i]);
        if (!theirs || !(*theirs == m_values[i]))
            return false;
    }
    return true;
}

// A boolean or a double is not converted and gives nothing.
std::optional<qint64> EncodableValue::toInt64() const
{
    if (const auto* v = getIf<qint32>())
        return *v;
    if (const auto* v = getIf<qint64>())
        return *v;
    return std::nullopt;
}

QString kindName(EncodableValue::Kind kind)
{
    switch (kind) {
    case EncodableValue::Kind::null:
        return QStringLiteral("null");
    case EncodableValue::Kind::boolean:
        return QStringLiteral("bool");
    case EncodableValue::Kind::int32:
        return QStringLiteral("int32");
    case EncodableValue::Kind::int64:
        return QStringLiteral("int64");
    case EncodableValue::Kind::float64:
        return QStringLiteral("double");
    case EncodableValue::Kind::string:
        return QStringLiteral("string");
    case EncodableValue::Kind::bytes:
        return QStringLiteral("bytes");
    case EncodableValue::Kind::list:
        return QStringLiteral("list");
    case EncodableValue::Kind::map:
        return QStringLiteral("map");
    }
    return QStringLiteral("unknown");
}

} // namespace tarvo::embedding

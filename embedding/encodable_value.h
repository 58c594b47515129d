#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo::embedding {

class EncodableValue;

// A list of channel values.
using EncodableList = std::vector<EncodableValue>;

// A map with text keys that keeps its entries in the order they were first set.
class EncodableMap {
public:
    EncodableMap() = default;
    EncodableMap(std::initializer_list<std::pair<QString, EncodableValue>> entries);

    // Sets `key`; a key that is already there keeps its place and takes the new value.
    void insert(const QString& key, EncodableValue value);
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The value under `key`, or null when there is none.
    const EncodableValue* find(const QString& key) const;
    std::size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    const QString& keyAt(std::size_t index) const { return m_keys[index]; }
    const EncodableValue& valueAt(std::size_t index) const;

    // Equal when both hold the same keys with equal values, in any order.
    bool operator==(const EncodableMap& other) const;

private:
    std::vector<QString> m_keys;
    std::vector<EncodableValue> m_values;
};

// A value that crosses a platform channel: null, a boolean, a 32- or 64-bit integer, a double,
// UTF-8 text, a byte array (which stays distinct from a list), a list, or a map with text keys.
class EncodableValue {
public:
    enum class Kind { null, boolean, int32, int64, float64, string, bytes, list, map };
    using Variant = std::variant<std::monostate, bool, qint32, qint64, double, QString, QByteArray,
                                 EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : m_value(value) {}
    EncodableValue(qint32 value) : m_value(value) {}
    EncodableValue(qint64 value) : m_value(value) {}
    EncodableValue(double value) : m_value(value) {}
    EncodableValue(QString value) : m_value(std::move(value)) {}
    // UTF-8 text.
    EncodableValue(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}
    EncodableValue(QByteArray bytes) : m_value(std::move(bytes)) {}
    EncodableValue(EncodableList list) : m_value(std::move(list)) {}
    EncodableValue(EncodableMap map) : m_value(std::move(map)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(m_value);
    }
    // The value as T, or null when it holds another kind.
    template <typename T>
    const T* getIf() const
    {
        return std::get_if<T>(&m_value);
    }
    // An integer of either width.
    std::optional<qint64> toInt64() const;

    bool operator==(const EncodableValue& other) const { return m_value == other.m_value; }

private:
    Variant m_value;
};

// The name of a kind, for messages.
QString kindName(EncodableValue::Kind kind);

} // namespace tarvo::embedding

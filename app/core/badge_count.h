#pragma once

#include <QObject>

#include <optional>

namespace tarvo {

// The observable count behind an unread badge; none while it is not known. Whoever keeps the
// count sets it; a badge follows changed().
class BadgeCount : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<int> value() const { return m_value; }
    void setValue(std::optional<int> value);

Q_SIGNALS:
    void changed();

private:
    std::optional<int> m_value;
};

} // namespace tarvo

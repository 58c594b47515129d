#pragma once

#include "news/announcements_backend.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::news {

// How many posts the user has not read yet, as the head last said: empty until the first answer
// and only ever replaced by an answer of the head. It asks again on every change notice of
// "announcements" and after every connection of the link. One counter serves a link's news
// badge and its news page, so a post read on the page shows on the badge at once.
class UnreadCount : public QObject {
    Q_OBJECT
public:
    // Subscribes to the port's changes and asks at once.
    explicit UnreadCount(std::shared_ptr<AnnouncementsBackend> backend, QObject* parent = nullptr);
    ~UnreadCount() override;

    const std::optional<qint64>& value() const { return m_value; }
    // Sets the number (an answer of the head); listeners hear of it when it differs.
    void setValue(qint64 value);
    // Asks the head again ("announcements.unread"); a failure keeps the number as it was.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] static QCoro::Task<void> runRefresh(QPointer<UnreadCount> self,
                                                      std::shared_ptr<AnnouncementsBackend> backend);

    std::shared_ptr<AnnouncementsBackend> m_backend;
    QMetaObject::Connection m_changes;
    std::optional<qint64> m_value;
};

} // namespace tarvo::news

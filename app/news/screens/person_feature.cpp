#include "news/screens/person_feature.h"

#include "news/announcements_backend.h"
#include "news/announcements_strings.h"
#include "news/news_log.h"
#include "news/screens/announcements_page.h"
#include "news/unread_count.h"

#include <algorithm>
#include <limits>

namespace tarvo::news {

const person_ui::HeadFailureRules newsFailures{
    .feature = QStringLiteral("announcements"),
    .log = lcNews,
};

namespace {

const QString kNewsTopic = QStringLiteral("announcements");

// A link's one count of unread news: the news package's counter, which the news page sets after
// every read, and the section's badge, which shows what the counter holds.
class NewsUnread final : public QObject {
public:
    explicit NewsUnread(head_link::ShellLink& link)
        : m_count(std::make_shared<head_link::LinkPort>(person_ui::borrowedLink(link), kNewsTopic, false))
    {
        connect(&m_count, &UnreadCount::changed, this, [this] {
            const std::optional<qint64> value = m_count.value();
            m_badge.setValue(value ? std::optional<int>(int(std::clamp<qint64>(*value, 0, std::numeric_limits<int>::max())))
                                   : std::nullopt);
        });
    }
    UnreadCount* count() { return &m_count; }
    BadgeCount* badge() { return &m_badge; }

private:
    UnreadCount m_count;
    BadgeCount m_badge;
};

// The news count of a link: made on first use (the section's badge or its page), the same one
// afterwards, gone with the link.
NewsUnread* newsUnreadOn(head_link::ShellLink& link)
{
    return person_ui::onLink<NewsUnread>(link, QStringLiteral("news-unread"), [&link] { return new NewsUnread(link); });
}

} // namespace

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection section{QStringLiteral("announcements"), tAnnouncements(QStringLiteral("section")),
                                      QStringLiteral("campaign"), kNewsTopic};
    section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        scope.bind(announcementsBackendProvider, scope.viaHead(kNewsTopic, person_ui::ownerOrAdmin));
        auto counter = std::make_shared<UnreadCountSlot>();
        counter->count = newsUnreadOn(*scope.link())->count();
        scope.bind(unreadCountProvider, std::move(counter));
        return new AnnouncementsPage(scope.container());
    };
    section.badgeOn = [](head_link::ShellLink& link) -> BadgeCount* { return newsUnreadOn(link)->badge(); };
    return {QStringLiteral("announcements"), {section}};
}

} // namespace tarvo::news

#pragma once

#include "news/announcement_records.h"
#include "news/announcements_backend.h"
#include "news/unread_count.h"
#include "ui/watched.h"

#include "core/container.h"

#include <QSet>
#include <QWidget>

#include <memory>

class QLabel;

namespace tarvo::ui {
class AppBar;
class AppIconButton;
class AppText;
class TileListView;
class TileRowRef;
} // namespace tarvo::ui

namespace tarvo::news {

// The posts the head offers this user, in the head's order; an unread one stands out until it
// is opened.
class FeedContent : public ui::WatchedContent<QList<FeedPost>> {
    Q_OBJECT
public:
    explicit FeedContent(QWidget* parent = nullptr);
    void showValue(const QList<FeedPost>& posts) override;
    // Shows the posts again with `read` as the posts opened on the page since the last load.
    void showRead(const QSet<QString>& read);
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> rows() const;
    bool showsEmptyLine() const;
    bool isShownUnread(int row) const;

Q_SIGNALS:
    void postChosen(const tarvo::news::FeedPost& post);

private:
    void showRows();

    ui::TileListView* m_list;
    QList<FeedPost> m_posts;
    QSet<QString> m_read;
};

// The News section's page: the feed, and for owners and admins a way to the administration. A post
// opened from here is marked read at once (the row and the section's badge), and marked unread
// again when the head refuses.
class AnnouncementsPage : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementsPage(Container& container, QWidget* parent = nullptr);

    ui::Watched<QList<FeedPost>>* view() const { return m_view; }
    ui::AppBar* appBar() const { return m_bar; }
    ui::AppIconButton* manageButton() const { return m_manage; }
    FeedContent* content() const;
    const QSet<QString>& readHere() const { return m_read; }

    // Opens a post (marking it read first when it is unread).
    void openPost(const tarvo::news::FeedPost& post);
    void openAdministration();

private:
    [[nodiscard]] static QCoro::Task<QList<FeedPost>> load(QPointer<AnnouncementsPage> self,
                                                std::shared_ptr<AnnouncementsBackend> backend);
    [[nodiscard]] static QCoro::Task<void> runMarkRead(QPointer<AnnouncementsPage> self,
                                                       std::shared_ptr<AnnouncementsBackend> backend,
                                                       QPointer<UnreadCount> count, QString id);
    void setRead(const QString& id, bool read);

    std::shared_ptr<AnnouncementsBackend> m_backend;
    QPointer<UnreadCount> m_count;
    QSet<QString> m_read;
    ui::AppBar* m_bar;
    ui::AppIconButton* m_manage = nullptr;
    ui::Watched<QList<FeedPost>>* m_view;
};

// One post as the feed gave it: its title, who wrote it and when, until when it holds, and its
// message as text that can be selected and copied.
class PostPage : public QWidget {
    Q_OBJECT
public:
    explicit PostPage(const FeedPost& post, QWidget* parent = nullptr);
    ui::AppBar* appBar() const { return m_bar; }
    ui::AppText* titleText() const { return m_title; }
    ui::AppText* metaText() const { return m_meta; }
    QLabel* bodyText() const { return m_body; }

private:
    ui::AppBar* m_bar;
    ui::AppText* m_title;
    ui::AppText* m_meta;
    QLabel* m_body;
};

} // namespace tarvo::news

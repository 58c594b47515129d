#include "news/screens/announcements_page.h"
#include "news/news_log.h"
#include "news/screens/person_feature.h"

#include "news/announcements_labels.h"
#include "news/announcements_reads.h"
#include "news/announcements_strings.h"
#include "news/screens/announcements_admin_page.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"

#include "core/async.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvo::news {

FeedContent::FeedContent(QWidget* parent) : ui::WatchedContent<QList<FeedPost>>(parent)
{
    setObjectName(QStringLiteral("news-feed"));
    m_list = person_ui::recordList(this, QStringLiteral("news-feed-list"));
    connect(m_list, &ui::TileListView::rowActivated, this, [this](const QString&, int row) {
        if (row >= 0 && row < m_posts.size())
            Q_EMIT postChosen(m_posts[row]);
    });
}

void FeedContent::showValue(const QList<FeedPost>& posts)
{
    m_posts = posts;
    showRows();
}

void FeedContent::showRead(const QSet<QString>& read)
{
    m_read = read;
    showRows();
}

void FeedContent::showRows()
{
    QList<ui::KeyedRow> rows;
    rows.reserve(m_posts.size() + 1);
    if (m_posts.isEmpty())
        rows.append(ui::noteRow(QStringLiteral("empty"), tAnnouncements(QStringLiteral("empty"))));
    for (const FeedPost& post : m_posts) {
        const FeedRowLook look = feedRowLook(post, m_read.contains(post.id));
        ui::KeyedRow row = ui::tileRow(post.id, look.title, look.details);
        row.data.insert(ui::TileIconRole, look.icon);
        if (look.unread) {
            row.data.insert(ui::TileStrongRole, true);
            row.data.insert(ui::TileAccentRole, true);
        }
        rows.append(row);
    }
    m_list->showRows(std::move(rows));
}

bool FeedContent::isShownUnread(int row) const
{
    return row >= 0 && row < m_posts.size() && feedRowLook(m_posts[row], m_read.contains(m_posts[row].id)).unread;
}

QList<ui::TileRowRef> FeedContent::rows() const
{
    return m_list->tiles();
}

bool FeedContent::showsEmptyLine() const
{
    return m_list->note().has_value();
}

AnnouncementsPage::AnnouncementsPage(Container& container, QWidget* parent)
    : QWidget(parent), m_backend(container.readShared(announcementsBackendProvider)),
      m_count(container.read(unreadCountProvider).count)
{
    setObjectName(QStringLiteral("news-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tAnnouncements(QStringLiteral("title")));
    column->addWidget(m_bar);
    if (m_backend->canManage()) {
        m_manage = new ui::AppIconButton(QStringLiteral("campaign"));
        m_manage->setObjectName(QStringLiteral("news-manage"));
        m_manage->setTooltip(tAnnouncements(QStringLiteral("manage")));
        connect(m_manage, &ui::AppIconButton::clicked, this, &AnnouncementsPage::openAdministration);
        m_bar->addAction(m_manage);
    }
    QPointer<AnnouncementsPage> self(this);
    std::shared_ptr<AnnouncementsBackend> backend = m_backend;
    m_view = new ui::Watched<QList<FeedPost>>(
        person_ui::headPolicy(newsFailures), [self, backend] { return load(self, backend); }, m_backend->changes(),
        [this](std::function<void()>) {
            auto* content = new FeedContent;
            connect(content, &FeedContent::postChosen, this, &AnnouncementsPage::openPost);
            return content;
        });
    m_view->setObjectName(QStringLiteral("news-view"));
    column->addWidget(m_view, 1);
}

QCoro::Task<QList<FeedPost>> AnnouncementsPage::load(QPointer<AnnouncementsPage> self,
                                                     std::shared_ptr<AnnouncementsBackend> backend)
{
    auto reading = readFeed(std::move(backend));
    QList<FeedPost> posts = co_await std::move(reading);
    // From a fresh load on, the head's read flags decide.
    if (self)
        self->m_read.clear();
    co_return posts;
}

FeedContent* AnnouncementsPage::content() const
{
    return static_cast<FeedContent*>(m_view->content());
}

void AnnouncementsPage::openPost(const FeedPost& post)
{
    const QString id = post.id;
    const bool unread = !post.read && !m_read.contains(id);
    if (unread) {
        setRead(id, true);
        fireAndForget(runMarkRead(QPointer<AnnouncementsPage>(this), m_backend, m_count, id),
                      QStringLiteral("Mark news read"));
    }
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new PostPage(post));
}

void AnnouncementsPage::setRead(const QString& id, bool read)
{
    if (read)
        m_read.insert(id);
    else
        m_read.remove(id);
    if (content())
        content()->showRead(m_read);
}

QCoro::Task<void> AnnouncementsPage::runMarkRead(QPointer<AnnouncementsPage> self,
                                                 std::shared_ptr<AnnouncementsBackend> backend,
                                                 QPointer<UnreadCount> count, QString id)
{
    std::exception_ptr failure;
    qint64 unread = 0;
    try {
        auto marking = markRead(std::move(backend), id);
        unread = co_await std::move(marking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The badge shows the head's new number at once.
        if (count)
            count->setValue(unread);
        co_return;
    }
    // Refused: the row turns unread again, quietly; the user can open the post to try again.
    if (person_ui::describeHeadFailure(failure).kind != ui::ActionFailure::Kind::call)
        std::rethrow_exception(failure);
    qCInfo(lcNews).noquote() << "Marking a post read failed:" << errorText(failure);
    if (self)
        self->setRead(id, false);
}

void AnnouncementsPage::openAdministration()
{
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new AnnouncementsAdminPage(m_backend));
}

PostPage::PostPage(const FeedPost& post, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("news-post-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tAnnouncements(QStringLiteral("title")));
    person_ui::backToPrevious(m_bar, this, tAnnouncements(QStringLiteral("common.back")));
    column->addWidget(m_bar);
    auto* scroll = new ui::ScrollColumn(person_ui::kListColumnWidth, 24);
    scroll->setObjectName(QStringLiteral("news-post-scroll"));
    column->addWidget(scroll, 1);
    m_title = new ui::AppText(post.title, ui::textStyles().headlineSmall, &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("news-post-title"));
    m_title->setWrap(true);
    m_meta = new ui::AppText(postMetaOf(post), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_meta->setObjectName(QStringLiteral("news-post-meta"));
    m_meta->setWrap(true);
    // Text from the head, shown as it is (never as rich text) and selectable for copying.
    m_body = new QLabel(post.body);
    m_body->setObjectName(QStringLiteral("news-post-body"));
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setFont(ui::textStyles().bodyLarge.font());
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->column()->addWidget(m_title);
    scroll->column()->addSpacing(8);
    scroll->column()->addWidget(m_meta);
    scroll->column()->addSpacing(16);
    scroll->column()->addWidget(m_body);
    scroll->column()->addStretch(1);
}

} // namespace tarvo::news

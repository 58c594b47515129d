#include "news/screens/announcements_page.h"
#include "news/news_log.h"

#include "news/announcements_labels.h"
#include "news/announcements_reads.h"
#include "news/announcements_strings.h"
#include "news/screens/announcements_admin_page.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include "core/async.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvo::news {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

QString textIn(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? json::fromUtf8(found->get_ref<const std::string&>()) : QString();
}

bool isText(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_string();
}

} // namespace

FeedContent::FeedContent(QWidget* parent) : ui::WatchedContent<Json>(parent)
{
    setObjectName(QStringLiteral("news-feed"));
    ui::ScrollColumn* scroll = person_ui::listColumn(this, QStringLiteral("news-feed-scroll"));
    m_empty = person_ui::emptyListLine(tAnnouncements(QStringLiteral("empty")), QStringLiteral("news-empty"));
    scroll->column()->addWidget(m_empty);
    m_rows = new ui::KeyedColumn;
    scroll->column()->addWidget(m_rows);
}

void FeedContent::showValue(const Json& posts)
{
    QStringList keys;
    for (const Json& post : posts)
        keys.append(json::getString(json::asObject(post, "post"), "id"));
    m_posts = posts;
    m_empty->setVisible(keys.isEmpty());
    m_rows->showKeys(keys, [this](const QString& id) {
        auto* row = new ui::ListTile(QStringLiteral("campaign"), QString());
        row->setObjectName(QStringLiteral("news-row"));
        row->setTappable(true);
        connect(row, &ui::ListTile::clicked, this, [this, id] {
            for (const Json& post : m_posts) {
                if (textIn(post, "id") == id) {
                    Q_EMIT postChosen(post);
                    return;
                }
            }
        });
        return row;
    });
    showRead(m_read);
}

void FeedContent::showRead(const QSet<QString>& read)
{
    m_read = read;
    const QList<ui::ListTile*> tiles = rows();
    for (qsizetype i = 0; i < tiles.size() && std::size_t(i) < m_posts.size(); ++i) {
        const Json& post = m_posts.at(std::size_t(i));
        const bool unread = isShownUnread(int(i));
        const bool pinned = post.value("pinned", Json()) == true;
        tiles[i]->setIcon(pinned ? QStringLiteral("push_pin") : unread ? QStringLiteral("campaign")
                                                                      : QStringLiteral("chat_bubble_outline"));
        tiles[i]->setIconColorToken(unread ? &theme::ColorTokens::primary : &theme::ColorTokens::mutedForeground);
        tiles[i]->setTitle(textIn(post, "title"));
        tiles[i]->titleText()->setStyle(ui::textStyles().bodyLarge.withWeight(unread ? 700 : 400));
        QStringList parts;
        if (isText(post, "authorName"))
            parts.append(textIn(post, "authorName"));
        parts.append(postedOn(post.value("publishedAt", Json())));
        parts.removeAll(QString());
        tiles[i]->setSubtitle(parts.join(kDot));
    }
}

bool FeedContent::isShownUnread(int row) const
{
    if (row < 0 || std::size_t(row) >= m_posts.size())
        return false;
    const Json& post = m_posts.at(std::size_t(row));
    return post.value("read", Json()) != true && !m_read.contains(textIn(post, "id"));
}

QList<ui::ListTile*> FeedContent::rows() const
{
    return person_ui::tileRows(m_rows);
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
    m_view = new ui::Watched<Json>(
        person_ui::announcementsPolicy(lcNews), [self, backend] { return load(self, backend); }, m_backend->changes(),
        [this](std::function<void()>) {
            auto* content = new FeedContent;
            connect(content, &FeedContent::postChosen, this, &AnnouncementsPage::openPost);
            return content;
        });
    m_view->setObjectName(QStringLiteral("news-view"));
    column->addWidget(m_view, 1);
}

QCoro::Task<Json> AnnouncementsPage::load(QPointer<AnnouncementsPage> self, std::shared_ptr<AnnouncementsBackend> backend)
{
    auto reading = readFeed(std::move(backend));
    Json posts = co_await std::move(reading);
    // From a fresh load on, the head's read flags decide.
    if (self)
        self->m_read.clear();
    co_return posts;
}

FeedContent* AnnouncementsPage::content() const
{
    return static_cast<FeedContent*>(m_view->content());
}

void AnnouncementsPage::openPost(const Json& post)
{
    const QString id = textIn(post, "id");
    const bool unread = post.value("read", Json()) != true && !m_read.contains(id);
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

PostPage::PostPage(Json post, QWidget* parent) : QWidget(parent)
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
    m_title = new ui::AppText(textIn(post, "title"), ui::textStyles().headlineSmall, &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("news-post-title"));
    m_title->setWrap(true);
    m_meta = new ui::AppText(metaOf(post), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_meta->setObjectName(QStringLiteral("news-post-meta"));
    m_meta->setWrap(true);
    // Text from the head, shown as it is (never as rich text) and selectable for copying.
    m_body = new QLabel(textIn(post, "body"));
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

QString PostPage::metaOf(const Json& post)
{
    QStringList parts;
    if (isText(post, "authorName"))
        parts.append(tAnnouncements(QStringLiteral("from"), {textIn(post, "authorName")}));
    parts.append(postedOn(post.value("publishedAt", Json())));
    if (isText(post, "expiresAt"))
        parts.append(tAnnouncements(QStringLiteral("validUntil"), {postedOn(post.at("expiresAt"))}));
    parts.removeAll(QString());
    return parts.join(kDot);
}

} // namespace tarvo::news

/*
 * Shows the administration list of posts, the read receipts of one post and the form that writes
 * or edits a post. AnnouncementsAdminPage hosts a watched view that loads the data and feeds it to
 * AdminContent, whose signals come back to the page as open() and act(). Drafts open in PostForm,
 * other posts in ReceiptsPage. Work that waits runs in static coroutines holding a QPointer to
 * their widget, which must be tested again after each await because the widget may be gone.
 * Commands and saves run through ui::guard with the head policy, while the receipts page handles
 * its own failure.
 */
#include "news/screens/announcements_admin_page.h"

#include "news/announcements_reads.h"
#include "news/announcements_strings.h"
#include "news/screens/person_feature.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_chip.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/field_frame.h"
#include "ui/flow_layout.h"
#include "ui/guard.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/row_menu.h"
#include "ui/section_navigator.h"
#include "ui/switch_row.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/local_dates.h"
#include "news/news_log.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::news {

namespace {

// How far ahead a post may end.
constexpr qint64 kEndDaysAhead = 366;
// Limits for what the form's title and message fields accept.
constexpr int kTitleLength = 160;
constexpr int kMessageLength = 10000;

// Runs one command under the guard on behalf of a page. The QPointer lets the page be destroyed
// while the command is pending.
QCoro::Task<void> sendFromPage(QPointer<QWidget> page, std::shared_ptr<AnnouncementsBackend> backend, QString name,
                               Json args)
{
    // The lambda owns copies and copies them again into sendCommand(), so the action can be run
    // more than once.
    std::function<QCoro::Task<void>()> action = [backend, name, args] { return sendCommand(backend, name, args); };
    auto guarding = ui::guard(std::move(page), std::move(action), person_ui::headPolicy(newsFailures));
    co_await std::move(guarding);
}

} // namespace

AdminContent::AdminContent(QWidget* parent) : ui::WatchedContent<NewsAdministration>(parent)
{
    setObjectName(QStringLiteral("news-admin-content"));
    m_list = person_ui::recordList(this, QStringLiteral("news-admin-list"), person_ui::kFloatingButtonGap);
    m_list->setAccessibleName(tAnnouncements(QStringLiteral("admin.title")));
    // A row's key is its post's id. A key that matches no post, such as that of the empty line,
    // emits nothing.
    connect(m_list, &ui::TileListView::rowActivated, this, [this](const QString& key) {
        if (const std::optional<AdminPost> post = postOf(key))
            Q_EMIT postChosen(*post);
    });
    // Ignored while a menu is open, so two menus can't be pending at once.
    connect(m_list, &ui::TileListView::actionActivated, this, [this](const QString& key, int row) {
        if (!m_menuOpen)
            fireAndForget(openMenu(QPointer<AdminContent>(this), key, row), QStringLiteral("Post menu"));
    });
}

// Rebuilds the rows and the id lookup together from one answer, so that each post row has its
// entry in m_posts.
void AdminContent::showValue(const NewsAdministration& value)
{
    // Taken once, so that all rows are judged against the same moment.
    const QDateTime now = Clock::system().now();
    QHash<QString, AdminPost> posts;
    posts.reserve(value.posts.size());
    QList<ui::KeyedRow> rows;
    rows.reserve(value.posts.size() + 1);
    // The key starts with a control character to set it apart from post ids; postOf() finds
    // nothing for it.
    if (value.posts.isEmpty())
        rows.append(ui::noteRow(QStringLiteral("\u0001empty"), tAnnouncements(QStringLiteral("empty"))));
    for (const AdminPost& post : value.posts) {
        const AdminRowLook look = adminRowLook(post, value.options.branches, now);
        ui::KeyedRow row = ui::tileRow(post.id, look.title, look.details);
        row.data.insert(ui::TileIconRole, look.icon);
        // These are the states for which menuFor() has entries, so a row gets an actions button
        // only when there is a menu to open.
        if (post.isDraft() || post.isPublished()) {
            row.data.insert(ui::TileActionRole, tAnnouncements(QStringLiteral("admin.actions")));
            row.data.insert(ui::TileActionIconRole, QStringLiteral("more_vert"));
        }
        rows.append(std::move(row));
        posts.insert(post.id, post);
    }
    // Replaced before the rows are shown, so a signal from the new rows finds its post.
    m_posts = std::move(posts);
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> AdminContent::rows() const
{
    return m_list->tiles();
}

bool AdminContent::showsEmptyLine() const
{
    return m_list->note().has_value();
}

// Returns a copy, which stays valid when a reload replaces m_posts.
std::optional<AdminPost> AdminContent::postOf(const QString& id) const
{
    const auto found = m_posts.constFind(id);
    return found != m_posts.cend() ? std::optional<AdminPost>(*found) : std::nullopt;
}

// An index out of range or a row without a known post gives an empty menu.
QList<ui::RowMenuItem> AdminContent::menuOf(int row) const
{
    const QList<ui::TileRowRef> tiles = rows();
    const std::optional<AdminPost> post = row >= 0 && row < tiles.size() ? postOf(tiles[row].key()) : std::nullopt;
    return post ? menuFor(*post) : QList<ui::RowMenuItem>();
}

// The first string of each entry travels through actionChosen() to act(), which appends it to
// "announcements." to form the command name. Pin and unpin share the id "pin" and differ only in
// label; act() works out the direction from the post.
QList<ui::RowMenuItem> AdminContent::menuFor(const AdminPost& post)
{
    if (post.isDraft())
        return {{QStringLiteral("publish"), tAnnouncements(QStringLiteral("admin.publish")), QStringLiteral("send")},
                {QStringLiteral("remove"), tAnnouncements(QStringLiteral("admin.remove")), QStringLiteral("delete_outline"), true}};
    if (post.isPublished())
        return {{QStringLiteral("pin"), tAnnouncements(post.pinned ? QStringLiteral("admin.unpin") : QStringLiteral("admin.pin")),
                 QStringLiteral("push_pin")},
                {QStringLiteral("archive"), tAnnouncements(QStringLiteral("admin.archive")), QStringLiteral("archive")}};
    return {};
}

// Emits the same signal as a choice in the open menu, without showing one. It does not check that
// the action is in the post's menu.
void AdminContent::choose(int row, const QString& action)
{
    const QList<ui::TileRowRef> tiles = rows();
    if (row < 0 || row >= tiles.size())
        return;
    if (const std::optional<AdminPost> post = postOf(tiles[row].key()))
        Q_EMIT actionChosen(action, *post);
}

// Takes the id rather than a post, because the post is looked up again after the wait. The content
// must be alive on entry, as self is used unchecked until the menu is awaited.
QCoro::Task<void> AdminContent::openMenu(QPointer<AdminContent> self, QString id, int row)
{
    const std::optional<AdminPost> shown = self->postOf(id);
    const QList<ui::RowMenuItem> items = shown ? menuFor(*shown) : QList<ui::RowMenuItem>();
    if (items.isEmpty())
        co_return;
    ui::TileListView* list = self->m_list;
    const QRect button = list->actionRectAt(row);
    // Converts the button's corner from viewport to window coordinates. With the viewport at (0,
    // 56) in the window, a button at (300, 40) gives an anchor at (300, 96).
    const QRect anchor(list->viewport()->mapTo(list->window(), button.topLeft()), button.size());
    // Set after the early return above, which would otherwise leave the flag on and block later
    // menus.
    self->m_menuOpen = true;
    auto showing = ui::showRowMenu(list, anchor, items);
    const std::optional<QString> choice = co_await std::move(showing);
    // The content may have been destroyed while the menu was open, so no member can be touched
    // before this test.
    if (!self)
        co_return;
    // Cleared before the choice is looked at, so a dismissed menu also lets the next one open.
    self->m_menuOpen = false;
    if (!choice)
        co_return;
    // A reload while the menu was open may have changed the post: the command follows it as it
    // is now.
    if (const std::optional<AdminPost> post = self->postOf(id))
        Q_EMIT self->actionChosen(*choice, *post);
}

AnnouncementsAdminPage::AnnouncementsAdminPage(std::shared_ptr<AnnouncementsBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("news-admin-page"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_bar = new ui::AppBar(tAnnouncements(QStringLiteral("admin.title")));
    person_ui::backToPrevious(m_bar, this, tAnnouncements(QStringLiteral("common.back")));
    m_refresh = new ui::AppIconButton(QStringLiteral("refresh"));
    m_refresh->setObjectName(QStringLiteral("news-admin-refresh"));
    m_refresh->setTooltip(tAnnouncements(QStringLiteral("admin.refresh")));
    connect(m_refresh, &ui::AppIconButton::clicked, this, &AnnouncementsAdminPage::refresh);
    m_bar->addAction(m_refresh);
    m_column->addWidget(m_bar);
    // Comes before the write button is created: a later sibling is stacked on top, so the button
    // floats over the view.
    makeView();
    // A child of the page but not of the column, so the layout leaves it alone and placeButton()
    // has to position it.
    m_write = new ui::ExtendedFab(QStringLiteral("edit"), tAnnouncements(QStringLiteral("admin.write")), this);
    m_write->setObjectName(QStringLiteral("news-admin-write"));
    connect(m_write, &ui::ExtendedFab::clicked, this, &AnnouncementsAdminPage::write);
    placeButton();
}

// Creates a fresh view with its own loader and content. The first call adds it to the column;
// later calls swap it in for the old one.
void AnnouncementsAdminPage::makeView()
{
    // A local copy lets the loader capture the backend itself, so loading does not depend on the
    // page.
    std::shared_ptr<AnnouncementsBackend> backend = m_backend;
    auto* view = new ui::Watched<NewsAdministration>(
        person_ui::headPolicy(newsFailures), [backend] { return readAdministration(backend); }, m_backend->changes(),
        [this](std::function<void()>) {
            auto* content = new AdminContent;
            connect(content, &AdminContent::postChosen, this, &AnnouncementsAdminPage::open);
            connect(content, &AdminContent::actionChosen, this, &AnnouncementsAdminPage::act);
            return content;
        });
    // The reload count makes each name distinct: "news-admin-view-0" at first, "news-admin-view-1"
    // after one refresh.
    view->setObjectName(QStringLiteral("news-admin-view-%1").arg(m_reloads));
    if (m_view) {
        // replaceWidget() returns the old layout item, which the caller then owns, but leaves the
        // old widget alive; each needs its own deletion.
        delete m_column->replaceWidget(m_view, view);
        // Deferred, so that events still being handled by the old view can finish.
        m_view->deleteLater();
    } else {
        m_column->addWidget(view, 1);
    }
    m_view = view;
    // On a page already on screen the new view is shown at once. During construction the page is
    // still hidden and the view appears along with it.
    if (isVisible())
        m_view->show();
}

void AnnouncementsAdminPage::refresh()
{
    ++m_reloads;
    makeView();
    // The new view is a younger sibling than the button and would cover it without this.
    if (m_write)
        m_write->raise();
}

// The cast holds because the factory in makeView() creates nothing but AdminContent; a null
// content stays null.
AdminContent* AnnouncementsAdminPage::content() const
{
    return static_cast<AdminContent*>(m_view->content());
}

void AnnouncementsAdminPage::write()
{
    // Until a value has loaded, the form gets default options.
    const PostOptions options = m_view->value() ? m_view->value()->options : PostOptions();
    fireAndForget(showPostForm(this, m_backend, options, std::nullopt).then([](bool) {}), QStringLiteral("Write a post"));
}

void AnnouncementsAdminPage::open(const AdminPost& post)
{
    if (post.isDraft()) {
        const PostOptions options = m_view->value() ? m_view->value()->options : PostOptions();
        fireAndForget(showPostForm(this, m_backend, options, post).then([](bool) {}), QStringLiteral("Edit a draft"));
        return;
    }
    // The page is created only when there is a navigator to take it; without one, opening the post
    // does nothing.
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new ReceiptsPage(m_backend, post));
}

// Sends the wanted state rather than a request to flip it. For a pinned post, "pin" becomes
// "announcements.pin" with "pinned" set to false.
void AnnouncementsAdminPage::act(const QString& action, const AdminPost& post)
{
    Json args{{"id", post.id}};
    if (action == QLatin1String("pin"))
        args["pinned"] = !post.pinned;
    fireAndForget(sendFromPage(this, m_backend, QStringLiteral("announcements.") + action, std::move(args)),
                  QStringLiteral("News action"));
}

void AnnouncementsAdminPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The write button is outside the layout, so it must be placed again whenever the page changes
    // size.
    placeButton();
}

void AnnouncementsAdminPage::placeButton()
{
    person_ui::placeFloatingButton(this, m_write);
}

// The spinner, the failure line and the list share one column, and hidden widgets take no room
// there. Only the spinner is visible at first; runLoad() later hides it and shows one of the other
// two.
ReceiptsPage::ReceiptsPage(std::shared_ptr<AnnouncementsBackend> backend, AdminPost post, QWidget* parent)
    : QWidget(parent), m_post(std::move(post))
{
    setObjectName(QStringLiteral("news-receipts-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(m_post.title);
    person_ui::backToPrevious(m_bar, this, tAnnouncements(QStringLiteral("common.back")));
    column->addWidget(m_bar);
    m_spinner = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addWidget(new ui::AppSpinner, 0, Qt::AlignCenter);
    column->addWidget(m_spinner, 1);
    m_failed = new ui::AppText(tAnnouncements(QStringLiteral("admin.unreachable")), ui::textStyles().bodyMedium,
                               &theme::ColorTokens::mutedForeground);
    m_failed->setObjectName(QStringLiteral("news-receipts-failed"));
    m_failed->setAlignment(Qt::AlignCenter);
    m_failed->hide();
    column->addWidget(m_failed, 1);
    m_listBox = new QWidget;
    m_list = person_ui::recordList(m_listBox, QStringLiteral("news-receipts-list"));
    m_list->setAccessibleName(m_post.title);
    m_listBox->hide();
    column->addWidget(m_listBox, 1);
    // Started last because the load ends by touching the widgets created above. The backend is
    // handed over, as the page loads once and does not keep it.
    fireAndForget(runLoad(QPointer<ReceiptsPage>(this), std::move(backend), m_post.id), QStringLiteral("Read receipts"));
}

QCoro::Task<void> ReceiptsPage::runLoad(QPointer<ReceiptsPage> self, std::shared_ptr<AnnouncementsBackend> backend,
                                        QString id)
{
    // Stays empty on failure, which keeps a failed load apart from a successful one with no
    // receipts.
    std::optional<QList<ReadReceipt>> receipts;
    try {
        auto reading = readReceipts(std::move(backend), std::move(id));
        receipts = co_await std::move(reading);
    } catch (...) {
        // Logged inside the handler because std::current_exception() is only set while the
        // exception is being handled.
        qCInfo(lcNews).noquote() << "The read receipts of a post could not be read:"
                                 << errorText(std::current_exception());
        receipts.reset();
    }
    // Tested after success and failure alike, since the page may have been closed during the wait.
    if (!self)
        co_return;
    self->m_spinner->hide();
    if (!receipts) {
        self->m_showing = Showing::failed;
        self->m_failed->show();
        co_return;
    }
    self->show(*receipts);
}

// This overload hides QWidget::show(), so showing the page itself goes through a QWidget pointer.
void ReceiptsPage::show(const QList<ReadReceipt>& receipts)
{
    // The post's message and who needs to read it head the list; the receipts follow in the
    // head's order.
    QList<ui::KeyedRow> rows;
    // Two extra slots for the paragraph and the divider: five receipts make seven rows.
    rows.reserve(receipts.size() + 2);
    rows.append(ui::paragraphRow(QStringLiteral("\u0001post"), m_post.body, tAnnouncements(QStringLiteral("admin.whoNeeds"))));
    rows.append(ui::dividerRow(QStringLiteral("\u0001rule")));
    for (const ReadReceipt& receipt : receipts) {
        const ReceiptRowLook look = receiptRowLook(receipt);
        ui::KeyedRow row = ui::tileRow(receipt.personId, look.title, look.details);
        row.data.insert(ui::TileIconRole, look.icon);
        rows.append(std::move(row));
    }
    m_list->showRows(std::move(rows));
    m_showing = Showing::list;
    m_listBox->show();
}

QList<ui::TileRowRef> ReceiptsPage::rows() const
{
    return m_list->tiles();
}

// Fills the widgets from the draft, or from a blank post addressed to everyone when none is given.
// The audiences and the end live in members, and refresh() copies them to the widgets.
PostForm::PostForm(std::shared_ptr<AnnouncementsBackend> backend, PostOptions options, std::optional<AdminPost> post,
                   QWidget* parent)
    : ui::FormDialog(tAnnouncements(post ? QStringLiteral("form.editDraft") : QStringLiteral("form.write")), parent),
      m_backend(std::move(backend)), m_post(std::move(post))
{
    setObjectName(QStringLiteral("news-post-form"));
    setPreferredWidth(520);
    AdminPost fresh;
    fresh.audiences = {Audience::everyone()};
    const AdminPost draft = m_post.value_or(fresh);
    m_audiences = distinctAudiences(draft.audiences);
    m_expires = draft.expiresAt;
    // The date picker compares this value's date with the local today, so it has to be in local
    // time. At UTC+7, 18:30 UTC on 31 May is 01:30 on 1 June.
    if (m_expires)
        m_expires = m_expires->toLocalTime();

    m_title = new ui::AppField(tAnnouncements(QStringLiteral("form.title")));
    m_title->setObjectName(QStringLiteral("news-form-title"));
    m_title->setMaxLength(kTitleLength);
    m_title->setText(draft.title);
    m_title->setAutofocus(true);
    m_message = new ui::AppField(tAnnouncements(QStringLiteral("form.message")), 10);
    m_message->setObjectName(QStringLiteral("news-form-message"));
    m_message->setMinLines(4);
    m_message->setMaxLength(kMessageLength);
    m_message->setText(draft.body);
    body()->addWidget(m_title);
    body()->addWidget(m_message);

    auto* forLabel = new ui::AppText(tAnnouncements(QStringLiteral("form.for")), ui::fieldLabelStyle(),
                                     &theme::ColorTokens::foreground);
    forLabel->setObjectName(QStringLiteral("news-form-for"));
    body()->addWidget(forLabel);
    auto* chipBox = new QWidget;
    chipBox->setObjectName(QStringLiteral("news-form-audiences"));
    auto* flow = new ui::FlowLayout(chipBox);
    // Chip i stands for choice i; toggle() and refresh() rely on the two lists keeping the same
    // order and length.
    m_choices = options.choices;
    for (int i = 0; i < m_choices.size(); ++i) {
        auto* chip = new ui::AppChip(audienceLabel(m_choices[i], options.branches));
        chip->setObjectName(QStringLiteral("news-form-audience"));
        // The new state comes from m_audiences and not from the chip, so the member decides what
        // is selected.
        connect(chip, &ui::AppChip::clicked, this, [this, i] { toggle(i, !m_audiences.contains(m_choices[i])); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    body()->addWidget(chipBox);

    m_end = new ui::ListTile(QStringLiteral("event"), tAnnouncements(QStringLiteral("form.ends")));
    m_end->setObjectName(QStringLiteral("news-form-end"));
    m_end->setTappable(true);
    connect(m_end, &ui::ListTile::clicked, this, &PostForm::pickEnd);
    m_clearEnd = new ui::AppIconButton(QStringLiteral("close"));
    m_clearEnd->setObjectName(QStringLiteral("news-form-clear-end"));
    m_clearEnd->setTooltip(tAnnouncements(QStringLiteral("form.removeEnd")));
    connect(m_clearEnd, &ui::AppIconButton::clicked, this, &PostForm::clearEnd);
    m_end->setTrailing(m_clearEnd);
    body()->addWidget(m_end);
    m_pin = new ui::SwitchRow(tAnnouncements(QStringLiteral("form.pin")), QString(), draft.pinned);
    m_pin->setObjectName(QStringLiteral("news-form-pin"));
    body()->addWidget(m_pin);

    m_cancel = addAction(tAnnouncements(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("news-form-cancel"));
    m_draft = addAction(tAnnouncements(QStringLiteral("form.saveDraft")), ui::AppButtonVariant::secondary);
    m_draft->setObjectName(QStringLiteral("news-form-draft"));
    m_publish = addAction(tAnnouncements(QStringLiteral("form.publish")), ui::AppButtonVariant::primary);
    m_publish->setObjectName(QStringLiteral("news-form-publish"));
    connect(m_cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    connect(m_draft, &ui::AppButton::clicked, this, [this] { save(false); });
    connect(m_publish, &ui::AppButton::clicked, this, [this] { save(true); });
    // Connected after the setText() calls above and once all widgets exist, because refresh() uses
    // the chips, the end row and the buttons, whose pointers are not set earlier.
    connect(m_title, &ui::AppField::textChanged, this, &PostForm::refresh);
    connect(m_message, &ui::AppField::textChanged, this, &PostForm::refresh);
    refresh();
}

// Derives the widgets' state from m_audiences, m_expires, m_busy and the two texts. It must run
// after each change to one of them.
void PostForm::refresh()
{
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(m_audiences.contains(m_choices[i]));
    m_end->setSubtitle(m_expires ? formatDateTime(*m_expires)
                                 : tAnnouncements(QStringLiteral("form.noEnd")));
    m_clearEnd->setVisible(m_expires.has_value());
    // Text of nothing but spaces counts as empty, so a title of three spaces keeps both save
    // buttons off.
    const bool ready = !m_busy && !m_title->text().trimmed().isEmpty() && !m_message->text().trimmed().isEmpty()
                       && !m_audiences.isEmpty();
    m_draft->setEnabled(ready);
    m_publish->setEnabled(ready);
}

// An index outside the choices is ignored.
void PostForm::toggle(int choice, bool selected)
{
    if (choice < 0 || choice >= m_choices.size())
        return;
    m_audiences = toggleAudience(m_audiences, m_choices[choice], selected);
    refresh();
}

void PostForm::setEndDay(const QDate& day)
{
    m_expires = endOfDay(day);
    refresh();
}

void PostForm::clearEnd()
{
    m_expires.reset();
    refresh();
}

void PostForm::pickEnd()
{
    fireAndForget(runPickEnd(QPointer<PostForm>(this)), QStringLiteral("Pick the post's end"));
}

QCoro::Task<void> PostForm::runPickEnd(QPointer<PostForm> self)
{
    const QDate today = localToday();
    // A draft whose end has passed opens on today, the first day that can be picked.
    const QDate shown = self->m_expires ? std::max(self->m_expires->date(), today) : today;
    // Today and the day 366 days ahead bound the choice: on 1 January 2025 the last day is 2
    // January 2026.
    auto picking = ui::showDatePicker(self, today, today.addDays(kEndDaysAhead), shown,
                                      ui::DatePickerTexts{tAnnouncements(QStringLiteral("form.pickEnd")),
                                                          tAnnouncements(QStringLiteral("common.cancel")),
                                                          tAnnouncements(QStringLiteral("common.choose"))});
    const std::optional<QDate> day = co_await std::move(picking);
    // A cancelled picker returns no day and leaves the end as it was; the form may also have
    // closed in the meantime.
    if (self && day)
        self->setEndDay(*day);
}

void PostForm::save(bool publish)
{
    // refresh() switches both save buttons together, so this one test covers drafts too. It also
    // stops a second save while one is running.
    if (!m_publish->isEnabled())
        return;
    m_busy = true;
    refresh();
    // A snapshot of the form: text typed while the save is running is not part of it.
    const Json payload = postPayload(m_title->text(), m_message->text(), m_audiences, m_pin->isChecked(), m_expires);
    // An empty id makes savePost() create a post instead of updating one.
    const QString id = m_post ? m_post->id : QString();
    // m_sent is the same object for each attempt from this form, so a retry sees what an earlier
    // attempt left in it. Shared ownership keeps it alive if the form closes first.
    fireAndForget(runSave(QPointer<PostForm>(this), m_backend, id, payload, publish, m_sent), QStringLiteral("Save post"));
}

QCoro::Task<void> PostForm::runSave(QPointer<PostForm> self, std::shared_ptr<AnnouncementsBackend> backend, QString id,
                                    Json payload, bool publish, std::shared_ptr<person_ui::SendOnceState> sent)
{
    // Captures copies and passes copies on, so the same save can be run again.
    std::function<QCoro::Task<void>()> save = [backend, id, payload, publish] {
        return savePost(backend, id, payload, publish);
    };
    std::function<QCoro::Task<void>()> action = save;
    // A new post sent again after a lost answer is looked for on the head first; a draft's
    // update carries its id and can be sent again as it is.
    if (id.isEmpty()) {
        Json content = payload;
        // The publish choice is part of the content given to sendOnce(), so the same text saved as
        // a draft and then published counts as different content.
        content["publish"] = publish;
        std::function<QCoro::Task<qsizetype>()> count = [backend, payload] { return countSamePosts(backend, payload); };
        action = [sent, content, count, save] { return person_ui::sendOnce(sent, content, count, save); };
    }
    auto guarding = ui::guard(QPointer<QWidget>(self.data()), std::move(action), person_ui::headPolicy(newsFailures));
    // False leaves the form open with its text, ready for another attempt.
    const bool saved = co_await std::move(guarding);
    if (!self)
        co_return;
    // Reset before refresh(), which keeps the save buttons off while the form is busy.
    self->m_busy = false;
    self->refresh();
    if (saved && self->m_closer)
        self->m_closer->close(true);
}

QCoro::Task<bool> showPostForm(QPointer<QWidget> context, std::shared_ptr<AnnouncementsBackend> backend,
                               PostOptions options, std::optional<AdminPost> post)
{
    // The widget that asked for the form may be gone already; this reports that nothing was saved.
    if (!context)
        co_return false;
    // Created without a parent; the builder below hands it to the overlay.
    auto* form = new PostForm(std::move(backend), std::move(options), std::move(post));
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        // The closer is set before the form is returned, so Cancel and a finished save have
        // something to close with.
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(560, QStringLiteral("news-post-form-route")));
    const std::optional<bool> saved = co_await std::move(showing);
    // An overlay that ends without a value counts as not saved.
    co_return saved.value_or(false);
}

} // namespace tarvo::news

#include "news/screens/announcements_admin_page.h"

#include "news/announcements_reads.h"
#include "news/announcements_strings.h"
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
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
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

const QString kAdminDot = QStringLiteral(" \u00B7 ");
// How far ahead a post may end.
constexpr qint64 kEndDaysAhead = 366;
constexpr int kTitleLength = 160;
constexpr int kMessageLength = 10000;

QString adminTextIn(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? json::fromUtf8(found->get_ref<const std::string&>()) : QString();
}

QString numberIn(const Json& map, const char* key)
{
    const auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return QStringLiteral("0");
    return found->is_string() ? json::fromUtf8(found->get_ref<const std::string&>()) : json::fromUtf8(found->dump());
}

bool hasEnded(const Json& post)
{
    const std::optional<QDateTime> ends = readTime(post.value("expiresAt", Json()));
    return ends && *ends < Clock::system().now();
}

QCoro::Task<void> sendFromPage(QPointer<QWidget> page, std::shared_ptr<AnnouncementsBackend> backend, QString name,
                               Json args)
{
    std::function<QCoro::Task<void>()> action = [backend, name, args] { return sendCommand(backend, name, args); };
    auto guarding = ui::guard(std::move(page), std::move(action), person_ui::announcementsPolicy(lcNews));
    co_await std::move(guarding);
}

} // namespace

AdminContent::AdminContent(QWidget* parent) : ui::WatchedContent<Json>(parent)
{
    setObjectName(QStringLiteral("news-admin-content"));
    ui::ScrollColumn* scroll = person_ui::listColumn(this, QStringLiteral("news-admin-scroll"), person_ui::kFloatingButtonGap);
    m_empty = person_ui::emptyListLine(tAnnouncements(QStringLiteral("empty")), QStringLiteral("news-admin-empty"));
    scroll->column()->addWidget(m_empty);
    m_rows = new ui::KeyedColumn;
    scroll->column()->addWidget(m_rows);
}

QString AdminContent::detailsOf(const Json& post, const BranchNames& branches)
{
    QStringList parts;
    if (const Json* audiences = json::optArray(post, "audiences")) {
        for (const Json& audience : *audiences)
            parts.append(audienceLabel(audience.value("kind", Json()), audience.value("key", Json()), branches));
    }
    const QString status = adminTextIn(post, "status");
    if (status == QLatin1String("draft"))
        parts.append(tAnnouncements(QStringLiteral("admin.draft")));
    else if (status == QLatin1String("archived"))
        parts.append(tAnnouncements(QStringLiteral("admin.archived")));
    else if (hasEnded(post))
        parts.append(tAnnouncements(QStringLiteral("admin.ended")));
    else
        parts.append(tAnnouncements(QStringLiteral("admin.readBy"), {numberIn(post, "readCount"), numberIn(post, "audienceSize")}));
    if (status != QLatin1String("draft"))
        parts.append(postedOn(post.value("publishedAt", Json())));
    parts.removeAll(QString());
    return parts.join(kAdminDot);
}

void AdminContent::showValue(const Json& value)
{
    const Json& posts = value.at("posts");
    const BranchNames branches = branchNames(value.at("options"));
    QStringList keys;
    QStringList details;
    for (const Json& post : posts) {
        keys.append(json::getString(post, "id"));
        json::getArray(post, "audiences");
        details.append(detailsOf(post, branches));
    }
    m_posts = posts;
    m_empty->setVisible(keys.isEmpty());
    // A row is made again when its post moves between states, so its menu fits its state.
    QStringList stateKeys;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Json& post = posts.at(std::size_t(i));
        stateKeys.append(keys[i] + QLatin1Char('/') + adminTextIn(post, "status") + QLatin1Char('/')
                         + (post.value("pinned", Json()) == true ? QStringLiteral("pinned") : QString()));
    }
    m_rows->showKeys(stateKeys, [this](const QString& stateKey) {
        const QString id = stateKey.section(QLatin1Char('/'), 0, 0);
        const QString status = stateKey.section(QLatin1Char('/'), 1, 1);
        const bool pinned = !stateKey.section(QLatin1Char('/'), 2, 2).isEmpty();
        auto* row = new ui::ListTile(QStringLiteral("campaign"), QString());
        row->setObjectName(QStringLiteral("news-admin-row"));
        row->setTappable(true);
        const auto postOf = [this, id]() -> std::optional<Json> {
            for (const Json& post : m_posts) {
                if (adminTextIn(post, "id") == id)
                    return post;
            }
            return std::nullopt;
        };
        connect(row, &ui::ListTile::clicked, this, [this, postOf] {
            if (const std::optional<Json> post = postOf())
                Q_EMIT postChosen(*post);
        });
        QList<ui::RowMenuItem> items;
        if (status == QLatin1String("draft")) {
            items = {{QStringLiteral("publish"), tAnnouncements(QStringLiteral("admin.publish")), QStringLiteral("send")},
                     {QStringLiteral("remove"), tAnnouncements(QStringLiteral("admin.remove")), QStringLiteral("delete_outline"), true}};
        } else if (status == QLatin1String("published")) {
            items = {{QStringLiteral("pin"), tAnnouncements(pinned ? QStringLiteral("admin.unpin") : QStringLiteral("admin.pin")),
                      QStringLiteral("push_pin")},
                     {QStringLiteral("archive"), tAnnouncements(QStringLiteral("admin.archive")), QStringLiteral("archive")}};
        }
        if (!items.isEmpty()) {
            auto* menu = new ui::RowMenuButton(items, tAnnouncements(QStringLiteral("admin.actions")));
            menu->setObjectName(QStringLiteral("news-admin-menu"));
            connect(menu, &ui::RowMenuButton::chosen, this, [this, postOf](const QString& action) {
                if (const std::optional<Json> post = postOf())
                    Q_EMIT actionChosen(action, *post);
            });
            row->setTrailing(menu);
        }
        return row;
    });
    const QList<ui::ListTile*> tiles = rows();
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const Json& post = posts.at(std::size_t(i));
        const QString status = adminTextIn(post, "status");
        tiles[i]->setIcon(status == QLatin1String("draft")          ? QStringLiteral("edit_note")
                          : status == QLatin1String("archived")     ? QStringLiteral("archive")
                          : post.value("pinned", Json()) == true    ? QStringLiteral("push_pin")
                                                                    : QStringLiteral("campaign"));
        tiles[i]->setTitle(adminTextIn(post, "title"));
        tiles[i]->setSubtitle(details[i]);
    }
}

QList<ui::ListTile*> AdminContent::rows() const
{
    return person_ui::tileRows(m_rows);
}

ui::RowMenuButton* AdminContent::menuOf(int row) const
{
    const QList<ui::ListTile*> tiles = rows();
    return row < tiles.size() ? qobject_cast<ui::RowMenuButton*>(tiles[row]->trailing()) : nullptr;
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
    makeView();
    m_write = new ui::ExtendedFab(QStringLiteral("edit"), tAnnouncements(QStringLiteral("admin.write")), this);
    m_write->setObjectName(QStringLiteral("news-admin-write"));
    connect(m_write, &ui::ExtendedFab::clicked, this, &AnnouncementsAdminPage::write);
    placeButton();
}

void AnnouncementsAdminPage::makeView()
{
    std::shared_ptr<AnnouncementsBackend> backend = m_backend;
    auto* view = new ui::Watched<Json>(
        person_ui::announcementsPolicy(lcNews), [backend] { return readAdministration(backend); }, m_backend->changes(),
        [this](std::function<void()>) {
            auto* content = new AdminContent;
            connect(content, &AdminContent::postChosen, this, &AnnouncementsAdminPage::open);
            connect(content, &AdminContent::actionChosen, this, &AnnouncementsAdminPage::act);
            return content;
        });
    view->setObjectName(QStringLiteral("news-admin-view-%1").arg(m_reloads));
    if (m_view) {
        delete m_column->replaceWidget(m_view, view);
        m_view->deleteLater();
    } else {
        m_column->addWidget(view, 1);
    }
    m_view = view;
    if (isVisible())
        m_view->show();
}

void AnnouncementsAdminPage::refresh()
{
    ++m_reloads;
    makeView();
    if (m_write)
        m_write->raise();
}

AdminContent* AnnouncementsAdminPage::content() const
{
    return static_cast<AdminContent*>(m_view->content());
}

void AnnouncementsAdminPage::write()
{
    const Json options = m_view->value() ? m_view->value()->at("options") : Json::object();
    fireAndForget(showPostForm(this, m_backend, options, std::nullopt).then([](bool) {}), QStringLiteral("Write a post"));
}

void AnnouncementsAdminPage::open(const Json& post)
{
    if (post.value("status", Json()) == "draft") {
        const Json options = m_view->value() ? m_view->value()->at("options") : Json::object();
        fireAndForget(showPostForm(this, m_backend, options, post).then([](bool) {}), QStringLiteral("Edit a draft"));
        return;
    }
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new ReceiptsPage(m_backend, post));
}

void AnnouncementsAdminPage::act(const QString& action, const Json& post)
{
    Json args{{"id", post.at("id")}};
    if (action == QLatin1String("pin"))
        args["pinned"] = post.value("pinned", Json()) != true;
    fireAndForget(sendFromPage(this, m_backend, QStringLiteral("announcements.") + action, std::move(args)),
                  QStringLiteral("News action"));
}

void AnnouncementsAdminPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void AnnouncementsAdminPage::placeButton()
{
    person_ui::placeFloatingButton(this, m_write);
}

ReceiptsPage::ReceiptsPage(std::shared_ptr<AnnouncementsBackend> backend, Json post, QWidget* parent)
    : QWidget(parent), m_post(std::move(post))
{
    setObjectName(QStringLiteral("news-receipts-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(adminTextIn(m_post, "title"));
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
    auto* scroll = new ui::ScrollColumn(person_ui::kListColumnWidth, 0);
    scroll->setObjectName(QStringLiteral("news-receipts-scroll"));
    scroll->column()->setContentsMargins(0, 8, 0, 24);
    m_list = scroll;
    m_listColumn = scroll->column();
    m_list->hide();
    column->addWidget(m_list, 1);
    fireAndForget(runLoad(QPointer<ReceiptsPage>(this), std::move(backend), adminTextIn(m_post, "id")),
                  QStringLiteral("Read receipts"));
}

QCoro::Task<void> ReceiptsPage::runLoad(QPointer<ReceiptsPage> self, std::shared_ptr<AnnouncementsBackend> backend,
                                        QString id)
{
    std::optional<Json> receipts;
    try {
        auto reading = readReceipts(std::move(backend), std::move(id));
        receipts = co_await std::move(reading);
    } catch (...) {
        qCInfo(lcNews).noquote() << "The read receipts of a post could not be read:"
                                 << errorText(std::current_exception());
        receipts.reset();
    }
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

void ReceiptsPage::show(const Json& receipts)
{
    auto* first = new ui::ListTile(QString(), adminTextIn(m_post, "body"), tAnnouncements(QStringLiteral("admin.whoNeeds")));
    first->setObjectName(QStringLiteral("news-receipts-body"));
    m_listColumn->addWidget(first);
    m_listColumn->addWidget(person_ui::listRule());
    for (const Json& receipt : receipts) {
        const bool read = receipt.is_object() && !receipt.value("readAt", Json()).is_null();
        const Json name = receipt.is_object() ? receipt.value("name", Json()) : Json();
        QString who = name.is_null() ? adminTextIn(receipt, "personId") : adminTextIn(receipt, "name");
        if (who.isEmpty() && receipt.is_object() && receipt.contains("personId") && !receipt.at("personId").is_string())
            who = json::fromUtf8(receipt.at("personId").dump());
        auto* row = new ui::ListTile(read ? QStringLiteral("done_all") : QStringLiteral("schedule"), who,
                                     read ? postedOn(receipt.at("readAt")) : tAnnouncements(QStringLiteral("admin.notRead")));
        row->setObjectName(QStringLiteral("news-receipt-row"));
        m_listColumn->addWidget(row);
        m_rows.append(row);
    }
    m_showing = Showing::list;
    m_list->show();
}

QList<ui::ListTile*> ReceiptsPage::rows() const
{
    return m_rows;
}

PostForm::PostForm(std::shared_ptr<AnnouncementsBackend> backend, Json options, std::optional<Json> post, QWidget* parent)
    : ui::FormDialog(tAnnouncements(post ? QStringLiteral("form.editDraft") : QStringLiteral("form.write")), parent),
      m_backend(std::move(backend)), m_post(std::move(post))
{
    setObjectName(QStringLiteral("news-post-form"));
    setPreferredWidth(520);
    const Json draft = m_post.value_or(Json::object());
    m_audiences = audiencesOf(draft);
    m_expires = readTime(draft.value("expiresAt", Json()));
    if (m_expires)
        m_expires = m_expires->toLocalTime();

    m_title = new ui::AppField(tAnnouncements(QStringLiteral("form.title")));
    m_title->setObjectName(QStringLiteral("news-form-title"));
    m_title->setMaxLength(kTitleLength);
    m_title->setText(adminTextIn(draft, "title"));
    m_title->setAutofocus(true);
    m_message = new ui::AppField(tAnnouncements(QStringLiteral("form.message")), 10);
    m_message->setObjectName(QStringLiteral("news-form-message"));
    m_message->setMinLines(4);
    m_message->setMaxLength(kMessageLength);
    m_message->setText(adminTextIn(draft, "body"));
    body()->addWidget(m_title);
    body()->addWidget(m_message);

    auto* forLabel = new ui::AppText(tAnnouncements(QStringLiteral("form.for")), ui::fieldLabelStyle(),
                                     &theme::ColorTokens::foreground);
    forLabel->setObjectName(QStringLiteral("news-form-for"));
    body()->addWidget(forLabel);
    auto* chipBox = new QWidget;
    chipBox->setObjectName(QStringLiteral("news-form-audiences"));
    auto* flow = new ui::FlowLayout(chipBox);
    const BranchNames branches = branchNames(options);
    m_choices = audienceChoices(options);
    for (int i = 0; i < m_choices.size(); ++i) {
        const Audience& choice = m_choices[i];
        auto* chip = new ui::AppChip(audienceLabel(choice.kind, choice.key ? Json(*choice.key) : Json(), branches));
        chip->setObjectName(QStringLiteral("news-form-audience"));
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
    m_pin = new ui::SwitchRow(tAnnouncements(QStringLiteral("form.pin")), QString(), draft.value("pinned", Json()) == true);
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
    connect(m_title, &ui::AppField::textChanged, this, &PostForm::refresh);
    connect(m_message, &ui::AppField::textChanged, this, &PostForm::refresh);
    refresh();
}

void PostForm::refresh()
{
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(m_audiences.contains(m_choices[i]));
    m_end->setSubtitle(m_expires ? formatDateTime(*m_expires)
                                 : tAnnouncements(QStringLiteral("form.noEnd")));
    m_clearEnd->setVisible(m_expires.has_value());
    const bool ready = !m_busy && !m_title->text().trimmed().isEmpty() && !m_message->text().trimmed().isEmpty()
                       && !m_audiences.isEmpty();
    m_draft->setEnabled(ready);
    m_publish->setEnabled(ready);
}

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
    auto picking = ui::showDatePicker(self, today, today.addDays(kEndDaysAhead), shown,
                                      ui::DatePickerTexts{tAnnouncements(QStringLiteral("form.pickEnd")),
                                                          tAnnouncements(QStringLiteral("common.cancel")),
                                                          tAnnouncements(QStringLiteral("common.choose"))});
    const std::optional<QDate> day = co_await std::move(picking);
    if (self && day)
        self->setEndDay(*day);
}

void PostForm::save(bool publish)
{
    if (!m_publish->isEnabled())
        return;
    m_busy = true;
    refresh();
    const Json payload = postPayload(m_title->text(), m_message->text(), m_audiences, m_pin->isChecked(), m_expires);
    const QString id = m_post ? adminTextIn(*m_post, "id") : QString();
    fireAndForget(runSave(QPointer<PostForm>(this), m_backend, id, payload, publish, m_sent), QStringLiteral("Save post"));
}

QCoro::Task<void> PostForm::runSave(QPointer<PostForm> self, std::shared_ptr<AnnouncementsBackend> backend, QString id,
                                    Json payload, bool publish, std::shared_ptr<person_ui::SendOnceState> sent)
{
    std::function<QCoro::Task<void>()> save = [backend, id, payload, publish] {
        return savePost(backend, id, payload, publish);
    };
    std::function<QCoro::Task<void>()> action = save;
    // A new post sent again after a lost answer is looked for on the head first; a draft's
    // update carries its id and can be sent again as it is.
    if (id.isEmpty()) {
        Json content = payload;
        content["publish"] = publish;
        std::function<QCoro::Task<qsizetype>()> count = [backend, payload] { return countSamePosts(backend, payload); };
        action = [sent, content, count, save] { return person_ui::sendOnce(sent, content, count, save); };
    }
    auto guarding = ui::guard(QPointer<QWidget>(self.data()), std::move(action), person_ui::announcementsPolicy(lcNews));
    const bool saved = co_await std::move(guarding);
    if (!self)
        co_return;
    self->m_busy = false;
    self->refresh();
    if (saved && self->m_closer)
        self->m_closer->close(true);
}

QCoro::Task<bool> showPostForm(QPointer<QWidget> context, std::shared_ptr<AnnouncementsBackend> backend, Json options,
                               std::optional<Json> post)
{
    if (!context)
        co_return false;
    auto* form = new PostForm(std::move(backend), std::move(options), std::move(post));
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(560, QStringLiteral("news-post-form-route")));
    const std::optional<bool> saved = co_await std::move(showing);
    co_return saved.value_or(false);
}

} // namespace tarvo::news

#include "moc_announcements_admin_page.cpp"

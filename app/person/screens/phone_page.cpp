/*
 * Builds the page about this device: connection state, role, tiles contributed from outside, and
 * the ways to leave or re-enrol. The constructor lays out the tiles once from the certificate and
 * the stored state, so a later change of role or of moving does not alter a page already built.
 * What needs the head is fetched by coroutines that start on the first show or on a click, hold
 * their own reference to the link, and check that the widget still exists before touching it.
 * Leaving and re-enrolling share one path, which asks for confirmation first.
 */
#include "person/screens/phone_page.h"

#include "core/async.h"
#include "person/person_failures.h"
#include "person/person_records.h"
#include "person/person_strings.h"
#include "person/screens/shell_pages.h"
#include "person/screens/terms_gate.h"
#include "person/tarvo_controller.h"
#include "sync/transport/call_client.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_dialog.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarvo::person {

namespace {

// The name becomes the object name, by which PhonePage::tile() finds the tile again.
ui::ListTile* entryTile(const char* name, const QString& icon, const QString& title, const QString& subtitle)
{
    auto* tile = new ui::ListTile(icon, title, subtitle);
    tile->setObjectName(QString::fromLatin1(name));
    return tile;
}

// A card in the warning tint around its content: what needs the member's attention.
class HighlightCard : public QWidget {
public:
    explicit HighlightCard(QWidget* content)
    {
        setObjectName(QStringLiteral("phone-moving-card"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside
        // the widget; on the bare rectangle half of the line would be cut off.
        const QPainterPath shape = ui::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
        p.fillPath(shape, ui::colorsFor(this).warningTint());
        p.setPen(QPen(ui::tokensFor(this).warning, 1));
        p.drawPath(shape);
    }
};

// A pushed page's frame: a bar with the title and a back button over the page.
class PushedPage : public QWidget {
public:
    PushedPage(const QString& title, QWidget* page, const QString& name)
    {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new ui::AppBar(title);
        bar->setBackButton(true, tPerson(QStringLiteral("shell.back")));
        // The navigator is looked up at the click, because the page has no navigator above it
        // while it is being constructed. The pop is queued so that the bar's signal has finished
        // before this page is taken away.
        connect(bar, &ui::AppBar::backRequested, this, [this] {
            if (ui::SectionNavigator* navigator = ui::SectionNavigator::of(this))
                QMetaObject::invokeMethod(navigator, [navigator] { navigator->pop(); }, Qt::QueuedConnection);
        });
        column->addWidget(bar);
        column->addWidget(page, 1);
    }
};

} // namespace

// ---- connection tile

ConnectionTile::ConnectionTile(std::shared_ptr<head_link::ShellLink> link, QWidget* parent)
    : QWidget(parent), m_link(std::move(link))
{
    setObjectName(QStringLiteral("phone-connection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tile = new ui::ListTile(QString(), QString());
    layout->addWidget(m_tile);
    connect(m_link.get(), &head_link::ShellLink::connection, this, [this](bool open) { show(open); });
    // Shows the present state at once instead of waiting for the first signal.
    show(m_link->connected());
}

void ConnectionTile::show(bool online)
{
    m_online = online;
    if (online) {
        m_tile->setIcon(QStringLiteral("cloud_done"));
        m_tile->setTitle(m_link->headLink().relayed() ? t("phone.connectedRelay") : t("phone.connected"));
        m_tile->setTrailing(nullptr);
        // Forgetting the button makes the next loss of connection build a new one, and a retry()
        // still waiting then finds none to update.
        m_retry = nullptr;
        return;
    }
    m_tile->setIcon(QStringLiteral("cloud_off"));
    m_tile->setTitle(t("phone.offline"));
    // A repeated offline signal keeps the button that is there, so a retry in progress does not
    // lose its loading state.
    if (!m_retry) {
        m_retry = new ui::AppButton(t("phone.retry"), ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
        m_retry->setObjectName(QStringLiteral("phone-retry"));
        connect(m_retry, &ui::AppButton::clicked, this, [this] { fireAndForget(retry(), QStringLiteral("Reconnecting")); });
        m_tile->setTrailing(m_retry);
    }
}

QCoro::Task<void> ConnectionTile::retry()
{
    AliveGuard alive(this);
    if (m_retry)
        m_retry->setLoading(true);
    // The copy keeps the link alive until reconnect() ends, even if the tile is deleted during the
    // wait.
    const std::shared_ptr<head_link::ShellLink> link = m_link;
    auto reconnecting = link->reconnect();
    const bool opened = co_await std::move(reconnecting);
    if (!alive)
        co_return;
    // Checked again because a connection signal during the wait may have removed the button
    // through show().
    if (m_retry)
        m_retry->setLoading(false);
    // Emitted only after a successful retry from this tile; a connection that comes back by itself
    // changes the tile through show() alone.
    if (opened)
        emit reconnected();
}

// ---- phone page

PhonePage::PhonePage(const SectionContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("phone-page"));
    // Read only if the container already has a controller. Otherwise the pointer stays unset and
    // leaveAfterAsking() looks once more when it is needed.
    if (m_context.container && m_context.container->exists(tarvoControllerProvider))
        m_controller = &m_context.container->read(tarvoControllerProvider);
    const head_link::DeviceEnrolment& enrolment = m_context.phone->enrolment;
    const sync::DeviceRole role = m_context.certificate.role;
    const bool owner = role == sync::DeviceRole::Owner;
    const bool moving = m_context.phone->moving.has_value();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The stored company name, or a general word without one, stands here until readName() brings
    // the head's answer.
    m_bar = new ui::AppBar(enrolment.companyName.value_or(t("phone.company")));
    m_bar->setObjectName(QStringLiteral("phone-bar"));
    outer->addWidget(m_bar);
    auto* scroll = new ui::ScrollColumn(720, 0);
    outer->addWidget(scroll, 1);
    m_column = scroll->column();
    m_column->setContentsMargins(0, 8, 0, 24);

    m_connection = new ConnectionTile(m_context.link);
    connect(m_connection, &ConnectionTile::reconnected, this, [this] {
        // Marks the name as asked, so that a first show after this does not ask a second time. The
        // handler itself asks again after each successful retry.
        m_askedName = true;
        fireAndForget(readName(), QStringLiteral("Reading the company's name"));
    });
    addTile(m_connection);

    // While a move is pending this card offers re-enrolment, and the leave tile at the end of the
    // page is left out.
    if (moving) {
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("phone-moving"));
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 8, 16, 8);
        auto* body = new QWidget;
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(6, 6, 6, 6);
        bodyLayout->setSpacing(8);
        auto* heading = new ui::ListTile(QStringLiteral("swap_horiz"), t("phone.movingTitle"), t("phone.movingText"));
        heading->setObjectName(QStringLiteral("phone-moving-text"));
        bodyLayout->addWidget(heading);
        auto* reenrolButton = new ui::AppButton(t("phone.reenrol"));
        reenrolButton->setObjectName(QStringLiteral("phone-reenrol"));
        connect(reenrolButton, &ui::AppButton::clicked, this,
                [this] { fireAndForget(reenrol(), QStringLiteral("Re-enrolling")); });
        bodyLayout->addWidget(reenrolButton, 0, Qt::AlignRight);
        auto* frame = new HighlightCard(body);
        cardLayout->addWidget(frame);
        addTile(card);
    }

    // Whether the device approves is read from its enrolment, not from its role, so an admin may
    // appear with either subtitle.
    const bool approves = enrolment.approval.has_value();
    auto* roleTile = entryTile("phone-role", QStringLiteral("badge"), roleText(role),
                               approves ? t("phone.approves") : t("phone.approvesNot"));
    addTile(roleTile);

    // An owner does not get the tiles for asking to approve, even when the enrolment holds no
    // approval.
    if (!approves && !owner)
        addSlot(int(PhoneTileSlot::askToApprove));

    // Without a container there are no contributed pages, and addSlot() adds nothing either; the
    // page then consists of its own tiles.
    const ShellPages* pages = m_context.container ? &m_context.container->read(shellPagesProvider) : nullptr;
    if (pages && pages->browserCode) {
        auto* browser = entryTile("phone-browser", QStringLiteral("computer"), t("phone.browser"), t("phone.browserText"));
        browser->setTappable(true);
        browser->setChevron(true);
        // The factory is copied into the click handler, which therefore does not depend on `pages`
        // after the constructor. Each click builds a new page.
        const SectionPageFactory build = pages->browserCode;
        connect(browser, &ui::ListTile::clicked, this, [this, build] { push(build(m_context)); });
        addTile(browser);
    }
    if (pages && pages->browserInvite && (owner || role == sync::DeviceRole::Admin)) {
        auto* invite = entryTile("phone-invite", QStringLiteral("person_add"), t("phone.invite"), t("phone.inviteText"));
        invite->setTappable(true);
        invite->setChevron(true);
        const SectionPageFactory build = pages->browserInvite;
        connect(invite, &ui::ListTile::clicked, this, [this, build] { push(build(m_context)); });
        addTile(invite);
    }
    // The order of these calls is the order on screen: the three owner slots come first, then the
    // access log.
    if (owner) {
        addSlot(int(PhoneTileSlot::branchHeads));
        addSlot(int(PhoneTileSlot::wakeUps));
        addSlot(int(PhoneTileSlot::retention));
        auto* access = entryTile("phone-access", QStringLiteral("manage_search"), t("phone.access"), t("phone.accessText"));
        access->setTappable(true);
        access->setChevron(true);
        connect(access, &ui::ListTile::clicked, this, [this] {
            push(new PushedPage(t("phone.access"), new AccessLogPage(m_context.link), QStringLiteral("access-log")));
        });
        addTile(access);
    }
    // Outside the owner branch, so the tiles of this slot are offered for every role; for others
    // than owners they follow the tiles above directly.
    addSlot(int(PhoneTileSlot::afterAccess));

    auto* device = new ui::AppText(t("phone.device", {m_context.certificate.device}), ui::textStyles().bodySmall,
                                   &theme::ColorTokens::mutedForeground);
    device->setObjectName(QStringLiteral("phone-device"));
    device->setWrap(true);
    auto* deviceRow = new QWidget;
    deviceRow->setObjectName(QStringLiteral("phone-device-row"));
    auto* deviceLayout = new QHBoxLayout(deviceRow);
    deviceLayout->setContentsMargins(ui::ListTile::kPaddingX, 12, ui::ListTile::kPaddingX, 12);
    deviceLayout->addWidget(device);
    addTile(deviceRow);

    // An owner is not offered to leave here. A member sees either this tile or the moving card,
    // not both.
    if (!owner && !moving) {
        auto* leave = entryTile("phone-leave", QStringLiteral("logout"), t("phone.leaveTitle"), t("phone.leaveText"));
        leave->setTappable(true);
        leave->setIconColorToken(&theme::ColorTokens::destructive);
        connect(leave, &ui::ListTile::clicked, this, [this] { fireAndForget(leaveCompany(), QStringLiteral("Leaving the company")); });
        addTile(leave);
    }
    // Takes up the spare height, so that a short page keeps its tiles at the top.
    m_column->addStretch(1);
}

QString PhonePage::roleText(sync::DeviceRole role)
{
    switch (role) {
    case sync::DeviceRole::Owner:
        return t("phone.roleOwner");
    case sync::DeviceRole::Admin:
        return t("phone.roleAdmin");
    // Every role other than owner and admin reads as staff.
    default:
        return t("phone.roleStaff");
    }
}

QString PhonePage::title() const
{
    return m_bar->title();
}

QWidget* PhonePage::tile(const QString& name) const
{
    // The search goes through all levels, so it also finds widgets inside a tile, such as
    // "phone-reenrol" in the moving card. An unknown name gives null.
    return findChild<QWidget*>(name);
}

void PhonePage::addTile(QWidget* tile)
{
    m_column->addWidget(tile);
}

void PhonePage::addSlot(int slot)
{
    if (!m_context.container)
        return;
    // A slot can hold several tiles, added in the order of the list. An entry without a builder is
    // passed over, and a builder may return null to add nothing for this context.
    for (const PhoneTile& entry : m_context.container->read(shellPagesProvider).phoneTiles) {
        if (int(entry.slot) != slot || !entry.build)
            continue;
        if (QWidget* tile = entry.build(m_context))
            addTile(tile);
    }
}

// Takes over the page: it goes to the navigator, or is deleted when there is none, so a caller
// must not use it afterwards. A null page is ignored.
void PhonePage::push(QWidget* page)
{
    if (!page)
        return;
    if (ui::SectionNavigator* navigator = ui::SectionNavigator::of(this))
        navigator->push(page);
    else
        delete page;
}

void PhonePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_askedName) {
        // Set before the call, so hiding and showing the page again does not repeat it, whether
        // the call succeeds or fails.
        m_askedName = true;
        fireAndForget(readName(), QStringLiteral("Reading the company's name"));
    }
}

QCoro::Task<void> PhonePage::readName()
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::ShellLink> link = m_context.link;
    Json answer;
    try {
        auto asking = link->call(QStringLiteral("head.info"));
        answer = co_await std::move(asking);
    } catch (...) {
        co_return; // the stored name stays
    }
    if (!alive)
        co_return;
    // An answer without a readable name leaves the title as it was.
    if (const std::optional<QString> name = companyNameOf(answer))
        m_bar->setTitle(*name);
}

QCoro::Task<void> PhonePage::reenrol()
{
    auto leaving = leaveAfterAsking(t("phone.movingAsk"), t("phone.movingAskText"), t("phone.reenrol"));
    co_await std::move(leaving);
}

QCoro::Task<void> PhonePage::leaveCompany()
{
    auto leaving = leaveAfterAsking(t("phone.leaveAsk"), t("phone.leaveAskText"), t("phone.leave"));
    co_await std::move(leaving);
}

// The texts are taken by value because the callers pass temporaries that are gone before they
// await the task, while this coroutine still needs its parameters.
QCoro::Task<void> PhonePage::leaveAfterAsking(QString title, QString text, QString confirm)
{
    AliveGuard alive(this);
    auto asking = ui::showAppDialog(this, title, text, confirm, t("phone.cancel"));
    const bool yes = co_await std::move(asking);
    // The page may have been closed while the dialog was open; nothing is left then, even if the
    // answer was yes.
    if (!alive || !yes)
        co_return;
    // A QPointer turns null when the controller is destroyed, so a controller that went away
    // during the dialog is looked up afresh instead of being used.
    QPointer<TarvoController> controller = m_controller;
    if (!controller && m_context.container && m_context.container->exists(tarvoControllerProvider))
        controller = &m_context.container->read(tarvoControllerProvider);
    auto leaving = leaveFrom(this, controller);
    co_await std::move(leaving);
}

// ---- access log

AccessLogPage::AccessLogPage(std::shared_ptr<head_link::ShellLink> link, QWidget* parent)
    : QWidget(parent), m_link(std::move(link))
{
    setObjectName(QStringLiteral("access-log-page"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QWidget;
    auto* centre = new QVBoxLayout(spinner);
    centre->addWidget(new ui::AppSpinner, 0, Qt::AlignCenter);
    showBody(spinner, QStringLiteral("loading"));
}

std::optional<AccessLogPage::Line> AccessLogPage::lineOf(const Json& entry)
{
    const std::optional<AccessLogEntry> read = AccessLogEntry::fromJson(entry);
    if (!read)
        return std::nullopt;
    const AccessLogLine line = accessLogLine(*read);
    return Line{line.title, line.subtitle};
}

void AccessLogPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_asked) {
        // Set before load() starts, so the log is read once in the life of the page; opening it
        // again from the phone page makes a new one.
        m_asked = true;
        fireAndForget(load(), QStringLiteral("Reading the report access log"));
    }
}

void AccessLogPage::showBody(QWidget* body, const QString& state)
{
    if (m_body) {
        m_layout->removeWidget(m_body);
        // Deletion waits for the event loop, so a body can be replaced while one of its own events
        // is still being handled. The first call, from the constructor, finds no body to remove.
        m_body->deleteLater();
    }
    m_body = body;
    m_state = state;
    m_layout->addWidget(body, 1);
}

QCoro::Task<void> AccessLogPage::load()
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::ShellLink> link = m_link;
    Json answer;
    // The exception is kept rather than shown in the handler, so that the check for a deleted page
    // comes before any widget is built.
    std::exception_ptr failure;
    try {
        auto asking = link->call(QStringLiteral("audit.access"));
        answer = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Builds the body for a single message; the stretch above and below keeps it in the middle,
    // and the name tells the failure and the empty log apart.
    auto centred = [](const QString& text, const char* name) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 24, 24, 24);
        auto* label = new ui::AppText(text, ui::textStyles().bodyLarge, &theme::ColorTokens::mutedForeground);
        label->setObjectName(QString::fromLatin1(name));
        label->setWrap(true);
        label->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(1);
        return box;
    };
    if (failure) {
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const Error& e) {
            text = e.toString();
        } catch (...) {
            text = linkFailureText(failure);
        }
        showBody(centred(text, "access-failure"), QStringLiteral("failed"));
        co_return;
    }
    if (!answer.is_array())
        co_return; // the spinner stays
    if (answer.empty()) {
        showBody(centred(t("phone.accessEmpty"), "access-empty"), QStringLiteral("empty"));
        co_return;
    }
    auto* scroll = new ui::ScrollColumn(720, 0);
    scroll->column()->setContentsMargins(0, 8, 0, 8);
    for (const Json& entry : answer) {
        // An entry that cannot be read is skipped by itself: of three entries with one lacking a
        // valid time, two rows are shown.
        const std::optional<Line> line = lineOf(entry);
        if (!line)
            continue;
        auto* tile = new ui::ListTile(QStringLiteral("description"), line->title, line->subtitle);
        tile->setObjectName(QStringLiteral("access-entry"));
        tile->setDense(true);
        scroll->column()->addWidget(tile);
    }
    scroll->column()->addStretch(1);
    showBody(scroll, QStringLiteral("list"));
}

} // namespace tarvo::person

#include "moc_phone_page.cpp"

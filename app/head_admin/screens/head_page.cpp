/*
 * Builds the head page and drives it through a loop of loads and signed commands. A load fetches a
 * HeadOverview and turns it into a fresh tree of rows. A row's click runs a command, whose answer
 * fills the message line and the enrolment code before the next load starts. The widgets hold
 * almost no state of their own: the rows are built again from m_overview, m_message, m_code and
 * m_busy whenever one of these changes through a load or a command. Two coroutines do the waiting,
 * and each checks that the page still exists before it touches a member again.
 */
#include "head_admin/screens/head_page.h"

#include "core/async.h"
#include "person/person_failures.h"
#include "head_admin/head_admin_strings.h"
#include "person/screens/shell_pages.h"
#include "head_admin/screens/updates_card.h"
#include "person/tarvo_controller.h"
#include "head_admin/update_status.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"
#include "sync/transport/call_client.h"
#include "ui/clipboard_copy.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/divider.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/qr_view.h"
#include "ui/scroll_column.h"
#include "ui/text_prompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::head_admin {

namespace {

constexpr int kQrSide = 240;

// The returned page has no parent yet: the caller must put it into a layout, which then owns it.
// The child becomes the page's own through the column. The equal stretches above and below keep it
// in the middle at any height.
QWidget* centred(QWidget* child)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// A section heading, in line with the rows' text.
QWidget* heading(const QString& text, const char* name)
{
    auto* label = new ui::AppText(text, ui::textStyles().titleSmall, &theme::ColorTokens::mutedForeground);
    label->setObjectName(QString::fromLatin1(name));
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 4);
    layout->addWidget(label);
    return box;
}

} // namespace

QString headSectionLabel()
{
    return t("head.section");
}

// Builds only the fixed frame: the bar, the shortcut and the three pages of the stack. Nothing is
// asked of the head here, because that waits for the first showEvent. The owner role is read once
// from the certificate, so a page built for one role keeps it for its lifetime.
HeadPage::HeadPage(const person::SectionContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_head(context.container->readShared(headBackendProvider)),
      m_owner(context.certificate.role == sync::DeviceRole::Owner)
{
    setObjectName(QStringLiteral("head-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new ui::AppBar(t("head.title"));
    m_bar->setObjectName(QStringLiteral("head-bar"));
    auto* refresh = new ui::AppIconButton(QStringLiteral("refresh"));
    refresh->setObjectName(QStringLiteral("head-refresh"));
    refresh->setTooltip(t("head.refresh") + QStringLiteral(" (F5)"));
    connect(refresh, &ui::AppIconButton::clicked, this, &HeadPage::reload);
    m_bar->addAction(refresh);
    outer->addWidget(m_bar);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // With the window as its context, F5 works wherever the focus is in this window, not just
    // inside the page.
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, &HeadPage::reload);

    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    auto* spinner = new ui::AppSpinner;
    spinner->setObjectName(QStringLiteral("head-spinner"));
    m_loading = centred(spinner);
    m_stack->addWidget(m_loading);
    auto* failure = new ui::AppText(QString(), ui::textStyles().bodyLarge, &theme::ColorTokens::mutedForeground);
    // showFailure finds the label again by this name, so the two must stay the same.
    failure->setObjectName(QStringLiteral("head-failure"));
    failure->setWrap(true);
    failure->setAlignment(Qt::AlignCenter);
    failure->setMaxTextWidth(520);
    m_failure = centred(failure);
    m_stack->addWidget(m_failure);
    m_list = new ui::ScrollColumn(720, 0);
    m_list->setObjectName(QStringLiteral("head-list"));
    m_list->column()->setContentsMargins(0, 8, 0, 24);
    m_stack->addWidget(m_list);
    // The spinner is made current only here. Later loads leave the stack as it is, which is why a
    // refresh keeps the rows, or the last failure text, on screen until the new result is in.
    m_stack->setCurrentWidget(m_loading);
    outer->addWidget(body, 1);
}

// Searches only the current row tree, so rows that were replaced but still wait for deletion are
// not found. Before the first successful load there is no tree and the answer is null.
QWidget* HeadPage::control(const QString& name) const
{
    return m_rows ? m_rows->findChild<QWidget*>(name) : nullptr;
}

void HeadPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page can be shown many times, for example when the user returns to its section, but only
    // the first show starts a load.
    if (m_started)
        return;
    m_started = true;
    reload();
}

// Does nothing until the page has been shown once, so a command run on a page that was never shown
// fetches no overview afterwards. Each call takes a new generation number, and that number makes
// any load still running out of date.
void HeadPage::reload()
{
    if (!m_started)
        return;
    fireAndForget(load(++m_generation), QStringLiteral("Loading the head page"));
}

// Runs one load and shows its result only if its number is still the newest. If F5 is pressed
// during load 1, load 2 starts with m_generation at 2; when load 1 returns, 1 differs from 2 and
// its result is dropped, even if it arrives last.
QCoro::Task<void> HeadPage::load(quint64 generation)
{
    AliveGuard alive(this);
    // The local copy keeps the backend alive until the request ends, even if the page is deleted
    // meanwhile and its m_head goes with it.
    const std::shared_ptr<HeadBackend> head = m_head;
    std::optional<HeadOverview> overview;
    std::exception_ptr failure;
    try {
        auto loading = loadHeadOverview(head);
        overview = co_await std::move(loading);
    } catch (...) {
        // The failure is kept rather than handled here, so that the check below covers both
        // outcomes before a member is touched.
        failure = std::current_exception();
    }
    // A page that has gone, or a load a newer one replaced, changes nothing.
    if (!alive || generation != m_generation)
        co_return;
    // Counts loads that reached the page, failed ones included, but not the replaced ones.
    ++m_loadsDone;
    if (failure) {
        // m_overview is left alone on failure, so the last good overview stays readable behind the
        // failure text.
        showFailure(failure);
        co_return;
    }
    // This must come before showLoaded, because rebuild returns at once while there is no
    // overview.
    m_overview = std::move(overview);
    showLoaded();
}

void HeadPage::showFailure(std::exception_ptr failure)
{
    m_state = QStringLiteral("failed");
    const QString text = person::failureText(failure);
    qCInfo(person::lcPerson).noquote() << "The head page did not load:" << text;
    m_failure->findChild<ui::AppText*>(QStringLiteral("head-failure"))->setText(text);
    m_stack->setCurrentWidget(m_failure);
}

void HeadPage::showLoaded()
{
    m_state = QStringLiteral("loaded");
    // The rows are built before the list is made current, so that switching from the spinner or a
    // failure never shows outdated rows.
    rebuild();
    m_stack->setCurrentWidget(m_list);
}

// Runs one command at a time: a call made while another runs returns at once and is not queued.
// Name and arguments are taken by value because the rebuild below replaces the row whose click
// handler supplied them, while the coroutine still needs them.
QCoro::Task<void> HeadPage::command(QString name, Json arguments)
{
    if (m_busy)
        co_return;
    AliveGuard alive(this);
    // The flag is set before the rebuild, since the rows read it as they are built. This is what
    // disables the controls for the time of the command.
    m_busy = true;
    m_message.reset();
    rebuild();
    const std::shared_ptr<HeadBackend> head = m_head;
    Json answer;
    std::exception_ptr failure;
    try {
        auto sending = head->command(std::move(name), std::move(arguments));
        answer = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Cleared before any of the branches below, so that each of their rebuilds gives the controls
    // back, whether the command succeeded or not.
    m_busy = false;
    if (failure) {
        try {
            // Thrown again only to sort it by type. A refusal by the head becomes the message line
            // and ends here without a reload, so the rows keep the overview they had.
            std::rethrow_exception(failure);
        } catch (const sync::CallFailed& e) {
            m_message = e.code() == QLatin1String("pending") ? t("head.alreadyPending") : e.message();
            rebuild();
            co_return;
        } catch (...) {
            // Not the head's refusal (no head reachable, say): the line stays clear and the
            // failure goes on to the caller.
            rebuild();
            throw;
        }
    }
    const HeadCommandAnswer read = readHeadCommandAnswer(answer);
    // An answer without a code leaves the earlier one in place, so an offered QR code stays on the
    // page while other commands run, until a new offer replaces it. The message, in contrast, is
    // always replaced, and is cleared when the answer has none.
    if (read.code)
        m_code = read.code;
    m_message = read.message;
    // Shows the answer and frees the controls at once, still with the old overview. The reload
    // then brings in what the command changed.
    rebuild();
    reload();
}

// Needs a loaded overview, because the dialog starts with the current relay, or with an empty
// field when none is set.
QCoro::Task<void> HeadPage::editRelay()
{
    if (m_busy || !m_overview)
        co_return;
    AliveGuard alive(this);
    const QString current = m_overview->status.relay.value_or(QString());
    auto asking = ui::showTextPrompt(this, t("head.relay"), t("head.relay"), current, t("head.save"), t("head.cancel"));
    const std::optional<QString> typed = co_await std::move(asking);
    // No text back from the dialog means nothing is sent. An empty text still counts as a value
    // and goes to the head as it is. The page is checked too, since it may have been closed while
    // the dialog was open.
    if (!alive || !typed)
        co_return;
    // Going through command brings the busy check a second time, which matters because another
    // command may have started while the dialog was open.
    auto sending = command(QStringLiteral("head.setRelay"), Json{{"url", *typed}});
    co_await std::move(sending);
}

// Adds a row that sends one fixed command when tapped. The handler holds its own copies of method
// and arguments, because the references passed in end with the call. Whether the row is enabled is
// settled here and changes only when the rows are built again.
void HeadPage::addCommandRow(QVBoxLayout* column, const QString& icon, const QString& title, const QString& subtitle,
                             const QString& name, const QString& method, const Json& arguments)
{
    auto* row = new ui::ListTile(icon, title, subtitle);
    row->setObjectName(name);
    row->setTappable(true);
    row->setEnabled(!m_busy);
    connect(row, &ui::ListTile::clicked, this, [this, method, arguments] {
        fireAndForget(command(method, arguments), QStringLiteral("Running a head command"));
    });
    column->addWidget(row);
}

void HeadPage::rebuild()
{
    if (!m_overview)
        return;
    // The focus must be read before the kept widgets are moved out below: after that, a focused
    // control inside them would no longer count as part of m_rows.
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName = focused && m_rows && m_rows->isAncestorOf(focused) ? focused->objectName() : QString();
    // The update card and the backup tile keep their state: they are moved, never rebuilt.
    if (m_updates)
        m_updates->setParent(this);
    // Deleting m_rows deletes its children, so a kept widget left inside would be destroyed and
    // its pointer here would dangle. Changing the parent also hides a widget, so buildRows has to
    // show it again.
    if (m_backupCopy)
        m_backupCopy->setParent(this);
    if (m_rows) {
        // Taking the rows out of the layout does not take them off the screen, hence the hide.
        // Deletion is put off because command can reach this point from within the click of a
        // button that lives in these very rows.
        m_list->column()->removeWidget(m_rows);
        m_rows->hide();
        m_rows->deleteLater();
    }
    m_rows = buildRows();
    m_list->column()->insertWidget(0, m_rows);
    // The old control is going away, so the focus passes to the new one with the same object name.
    // A control that is gone or disabled, as during a command, does not get it.
    if (!focusedName.isEmpty())
        if (QWidget* again = m_rows->findChild<QWidget*>(focusedName); again && again->isEnabled())
            again->setFocus(Qt::OtherFocusReason);
}

// Builds the whole tree from the current state and returns it without a parent; rebuild puts it
// into the list. It must not run without an overview. The object names matter beyond lookup:
// rebuild uses them to carry the focus over, so a control needs the same name each time.
QWidget* HeadPage::buildRows()
{
    const HeadStatus& status = m_overview->status;
    const bool hq = status.hq;
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("head-rows"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 8);
    topLayout->setSpacing(4);
    auto* company = new ui::AppText(status.company, ui::textStyles().titleLarge,
                                    &theme::ColorTokens::foreground);
    company->setObjectName(QStringLiteral("head-company"));
    company->setWrap(true);
    topLayout->addWidget(company);
    auto* kind = new ui::AppText(hq ? t("head.hq") : t("head.branch"), ui::textStyles().bodyMedium,
                                 &theme::ColorTokens::mutedForeground);
    kind->setObjectName(QStringLiteral("head-kind"));
    topLayout->addWidget(kind);
    column->addWidget(top);

    for (const QString& warning : headWarnings(status)) {
        auto* row = new ui::ListTile(QStringLiteral("warning"), warning);
        row->setObjectName(QStringLiteral("head-warning"));
        row->setIconColorToken(&theme::ColorTokens::warning);
        column->addWidget(row);
    }
    if (status.pending) {
        auto* row = new ui::ListTile(QStringLiteral("hourglass_top"), t("head.pending"));
        row->setObjectName(QStringLiteral("head-pending"));
        column->addWidget(row);
    }
    if (m_message) {
        auto* line = new ui::AppText(*m_message, ui::textStyles().titleSmall, &theme::ColorTokens::foreground);
        line->setObjectName(QStringLiteral("head-message"));
        line->setWrap(true);
        line->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 8);
        column->addWidget(line);
    }

    // Enrolling devices.
    column->addWidget(new ui::Divider);
    column->addWidget(heading(t("head.enrol"), "head-enrol-heading"));
    auto* enrol = new QWidget;
    auto* enrolLayout = new QVBoxLayout(enrol);
    enrolLayout->setContentsMargins(ui::ListTile::kPaddingX, 4, ui::ListTile::kPaddingX, 8);
    enrolLayout->setSpacing(8);
    // The button's handler copies the arguments, as it outlives this function and the loop
    // variables. For a branch with id "b1", the till button is named "head-enrol-till-b1" and
    // sends "head.enrolOffer" with kind "till" and branch "b1".
    auto enrolButton = [&](const QString& label, const QString& name, const char* kindName, const QString& branch) {
        auto* button = new ui::AppButton(label, ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
        button->setObjectName(name);
        button->setEnabled(!m_busy);
        const Json arguments{{"kind", kindName}, {"branch", branch}};
        connect(button, &ui::AppButton::clicked, this, [this, arguments] {
            fireAndForget(command(QStringLiteral("head.enrolOffer"), arguments), QStringLiteral("Offering an enrolment"));
        });
        enrolLayout->addWidget(button, 0, Qt::AlignLeft);
    };
    for (const HeadBranch& branch : status.branches)
        enrolButton(tillForText(branch), QStringLiteral("head-enrol-till-") + branch.id, "till", branch.id);
    // Enrolling a branch head is offered only on the HQ head, while tills can be enrolled from
    // either kind.
    if (hq) {
        for (const HeadBranch& branch : status.branches)
            enrolButton(headForText(branch), QStringLiteral("head-enrol-head-") + branch.id, "head", branch.id);
    }
    column->addWidget(enrol);
    if (m_code) {
        // The copy handlers keep the code that the QR code beside them shows, independent of later
        // changes to m_code.
        const QString code = *m_code;
        auto* offer = new QWidget;
        offer->setObjectName(QStringLiteral("head-offer"));
        auto* offerLayout = new QVBoxLayout(offer);
        offerLayout->setContentsMargins(ui::ListTile::kPaddingX, 4, ui::ListTile::kPaddingX, 8);
        offerLayout->setSpacing(8);
        auto* qr = new ui::QrView(code);
        qr->setObjectName(QStringLiteral("head-offer-qr"));
        qr->setFixedSize(kQrSide, kQrSide);
        qr->setAccessibleName(t("head.enrol"));
        offerLayout->addWidget(qr, 0, Qt::AlignLeft);
        auto* copies = new QWidget;
        auto* copyRow = new QHBoxLayout(copies);
        copyRow->setContentsMargins(0, 0, 0, 0);
        copyRow->setSpacing(8);
        auto* copyCode = new ui::AppButton(t("head.copyCode"), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
        copyCode->setObjectName(QStringLiteral("head-copy-code"));
        copyCode->setLeadingIcon(QStringLiteral("content_copy"));
        connect(copyCode, &ui::AppButton::clicked, this, [this, code] { ui::copyWithNotice(this, code, t("head.copied")); });
        copyRow->addWidget(copyCode);
        // Only a code that is not for a head gets a join link; a head's code can be copied only as
        // it is.
        if (!isHeadEnrolmentCode(code)) {
            auto* copyLink = new ui::AppButton(t("head.copyLink"), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
            copyLink->setObjectName(QStringLiteral("head-copy-link"));
            copyLink->setLeadingIcon(QStringLiteral("link"));
            const QString link = sync::joinLink(code).toString(QUrl::FullyEncoded);
            connect(copyLink, &ui::AppButton::clicked, this, [this, link] { ui::copyWithNotice(this, link, t("head.copied")); });
            copyRow->addWidget(copyLink);
        }
        copyRow->addStretch(1);
        offerLayout->addWidget(copies);
        column->addWidget(offer);
    }

    // Devices.
    column->addWidget(new ui::Divider);
    column->addWidget(heading(t("head.devices"), "head-devices-heading"));
    for (const HeadDevice& device : m_overview->devices) {
        const QString id = device.id;
        auto* row = new ui::ListTile(headDeviceIcon(device), headDeviceName(device, status, m_context.certificate.device),
                                     headDeviceSubtitle(device));
        row->setObjectName(QStringLiteral("head-device-") + id);
        row->setDense(true);
        // A revoked device stays in the list but has no button, so it cannot be revoked a second
        // time from here.
        if (!device.revoked) {
            auto* revoke = new ui::AppIconButton(QStringLiteral("block"));
            revoke->setObjectName(QStringLiteral("head-revoke-") + id);
            revoke->setTooltip(t("head.revoke"));
            revoke->setEnabled(!m_busy);
            connect(revoke, &ui::AppIconButton::clicked, this, [this, id] {
                fireAndForget(command(QStringLiteral("head.revokeDevice"), Json{{"device", id}}),
                              QStringLiteral("Revoking a device"));
            });
            row->setTrailing(revoke);
        }
        column->addWidget(row);
    }

    // The head's updates, on the HQ head.
    if (hq) {
        column->addWidget(new ui::Divider);
        // Created the first time an HQ head is shown and then used again by every later rebuild,
        // which is how the card keeps its state.
        if (!m_updates)
            m_updates = new UpdatesCard(m_context);
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(16, 0, 16, 0);
        holderLayout->addWidget(m_updates);
        // Undoes the hiding that came with the change of parent in rebuild.
        m_updates->show();
        column->addWidget(holder);
    } else if (m_updates) {
        // On a head that is not HQ the card stays a hidden child of the page, ready if a later
        // overview says HQ again.
        m_updates->hide();
    }

    // Backups.
    column->addWidget(new ui::Divider);
    column->addWidget(heading(t("head.backups"), "head-backups-heading"));
    auto* lastRow = new ui::ListTile(QStringLiteral("backup"), headLastBackupText(status));
    lastRow->setObjectName(QStringLiteral("head-last-backup"));
    column->addWidget(lastRow);
    auto* backupNow = new ui::AppButton(t("head.backupNow"), ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
    backupNow->setObjectName(QStringLiteral("head-backup-now"));
    backupNow->setEnabled(!m_busy);
    connect(backupNow, &ui::AppButton::clicked, this,
            [this] { fireAndForget(command(QStringLiteral("head.backupNow")), QStringLiteral("Backing up")); });
    auto* backupBox = new QWidget;
    auto* backupLayout = new QVBoxLayout(backupBox);
    backupLayout->setContentsMargins(ui::ListTile::kPaddingX, 0, ui::ListTile::kPaddingX, 8);
    backupLayout->addWidget(backupNow, 0, Qt::AlignLeft);
    column->addWidget(backupBox);
    // The backup copy tile needs all of these: an HQ head, the owner's device, a configured store
    // for copies and a page factory that is set. Without the store an existing tile is kept but
    // stays hidden, as rebuild has already moved it out of the rows.
    if (hq && m_owner && m_context.container) {
        const bool store = m_context.container->read(person::tarvoConfigProvider).backupCopies != nullptr;
        const person::ShellPages& pages = m_context.container->read(person::shellPagesProvider);
        if (store && pages.headBackupCopy && !m_backupCopy)
            m_backupCopy = pages.headBackupCopy(m_context);
        if (store && m_backupCopy) {
            column->addWidget(m_backupCopy);
            m_backupCopy->show();
        }
    } else if (m_backupCopy) {
        m_backupCopy->hide();
    }

    // Settings.
    column->addWidget(new ui::Divider);
    column->addWidget(heading(t("head.settings"), "head-settings-heading"));
    auto* relay = new ui::ListTile(QStringLiteral("cell_tower"), t("head.relay"),
                                   status.relay.value_or(t("head.relayNone")));
    relay->setObjectName(QStringLiteral("head-relay"));
    relay->setTappable(true);
    relay->setChevron(true);
    relay->setEnabled(!m_busy);
    // Opens the dialog instead of sending a fixed command, which is why this row is not made with
    // addCommandRow.
    connect(relay, &ui::ListTile::clicked, this, [this] { fireAndForget(editRelay(), QStringLiteral("Changing the relay")); });
    column->addWidget(relay);

    // Security, on the HQ head.
    if (hq) {
        column->addWidget(new ui::Divider);
        column->addWidget(heading(t("head.security"), "head-security-heading"));
        addCommandRow(column, QStringLiteral("key"), t("head.nextSecret"), t("head.nextSecretText"),
                      QStringLiteral("head-next-secret"), QStringLiteral("head.nextSecret"), Json::object());
        addCommandRow(column, QStringLiteral("key_off"), t("head.endSecret"), QString(), QStringLiteral("head-end-secret"),
                      QStringLiteral("head.endSecret"), Json::object());
        if (m_owner) {
            const QString note = t("head.recoveryNote");
            // The two rows exclude each other. While status.moving is false the owner can only
            // announce a move; once it is true, the same place offers the root job that carries it
            // out.
            if (status.moving)
                addCommandRow(column, QStringLiteral("swap_horiz"), t("head.moveNow"), note, QStringLiteral("head-move-now"),
                              QStringLiteral("head.rootJob"), Json{{"kind", "move"}});
            else
                addCommandRow(column, QStringLiteral("campaign"), t("head.announceMove"), t("head.announceMoveText"),
                              QStringLiteral("head-announce-move"), QStringLiteral("head.announceMove"), Json::object());
            addCommandRow(column, QStringLiteral("add_to_home_screen"), t("head.newOwner"), note,
                          QStringLiteral("head-new-owner"), QStringLiteral("head.rootJob"), Json{{"kind", "owner"}});
            // One row for each other owner phone. The title shows a shortened id, but the object
            // name and the command carry the full one: for "d7" the job is "recertify" with the
            // list ["d7"] as lost.
            for (const QString& lost : otherOwnerPhones(m_overview->devices, m_context.certificate.device))
                addCommandRow(column, QStringLiteral("phonelink_erase"), t("head.ownerLost", {t("head.deviceId", {sync::shortDeviceId(lost)})}), note,
                              QStringLiteral("head-owner-lost-") + lost, QStringLiteral("head.rootJob"),
                              Json{{"kind", "recertify"}, {"lost", Json::array({lost})}});
        }
    }
    return rows;
}

} // namespace tarvo::head_admin

#include "moc_head_page.cpp"

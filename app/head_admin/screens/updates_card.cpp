/*
 * Shows a head's update status as a card and sends the owner's decisions about it. The first show
 * subscribes to the backend's changes and reads the status; a readable answer replaces m_status,
 * and rebuild() draws the whole content anew from m_status, m_message and m_busy. Controls start
 * coroutines that end in command(), which lets one command run at a time and reads the status
 * again afterwards. Approving a release and turning automatic updates on pass through sign()
 * first. Any await may outlive the card, so members are touched afterwards only once the guard is
 * tested.
 */
#include "head_admin/screens/updates_card.h"

#include "core/async.h"
#include "core/texts.h"
#include "head_admin/approval_rights.h"
#include "person/person_failures.h"
#include "head_admin/head_admin_strings.h"
#include "person/tarvo_controller.h"
#include "head_admin/update_status.h"
#include "sync/transport/call_client.h"
#include "terms_ui/terms_text.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/divider.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/progress_bar.h"
#include "ui/switch_row.h"
#include "ui/time_picker.h"
#include "updates/release.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::head_admin {

namespace {

// A small row of the card: an icon and a text.
ui::ListTile* smallRow(const QString& icon, const QString& text, const QString& subtitle = QString())
{
    auto* row = new ui::ListTile(icon, text, subtitle);
    row->setDense(true);
    return row;
}

// The side margins equal a ListTile's padding, so the heading lines up with the rows under it.
ui::AppText* cardHeading(const QString& text, const char* name)
{
    auto* label = new ui::AppText(text, ui::textStyles().labelLarge, &theme::ColorTokens::mutedForeground);
    label->setObjectName(QString::fromLatin1(name));
    label->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 0);
    return label;
}

// Empty when the focus is elsewhere, when the focused widget has no object name, and when it is
// root itself, since isAncestorOf() does not count a widget as its own ancestor.
QString focusedNameIn(const QWidget* root)
{
    QWidget* focused = QApplication::focusWidget();
    return focused && root->isAncestorOf(focused) ? focused->objectName() : QString();
}

// The text of a failure on the message line: a call failure's message, else its text form.
QString commandFailureText(std::exception_ptr failure)
{
    // Rethrowing is how the stored exception's type is found again, so the pointer must not be
    // null. The specific handler has to stand before the catch-all.
    try {
        std::rethrow_exception(failure);
    } catch (const sync::CallFailed& e) {
        return e.message();
    } catch (...) {
        return person::failureText(std::current_exception());
    }
}

} // namespace

// The owner role is taken from the certificate once, here; a card built for another role does not
// change into an owner's card later. The rebuild() at the end draws nothing, because there is no
// status before the first successful read.
UpdatesCard::UpdatesCard(const person::SectionContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_updates(context.container->readShared(updatesBackendProvider)),
      m_owner(context.certificate.role == sync::DeviceRole::Owner)
{
    setObjectName(QStringLiteral("updates-card"));
    // The card keeps a plain pointer to the controller, so the controller has to outlive the card.
    // With no controller in the container, currentPhone() falls back to the phone given in the
    // context.
    if (m_context.container && m_context.container->exists(person::tarvoControllerProvider))
        m_controller = &m_context.container->read(person::tarvoControllerProvider);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Searches the descendants of the current content, not the content widget itself, and gives null
// before the first status. The pointer is good until the next rebuild(), which discards every
// control, so look it up again after each command or read.
QWidget* UpdatesCard::control(const QString& name) const
{
    if (!m_content)
        return nullptr;
    return m_content->findChild<QWidget*>(name);
}

void UpdatesCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_subscribed)
        return;
    // Set once and not reset on hiding, so showing the card again adds no second connection.
    // Subscribing before the first read means a change that arrives while that read is under way
    // starts another one.
    m_subscribed = true;
    connect(m_updates->changes(), &ChangeStream::changed, this,
            [this] { fireAndForget(read(), QStringLiteral("Reading the head's update status")); });
    fireAndForget(read(), QStringLiteral("Reading the head's update status"));
}

QCoro::Task<void> UpdatesCard::read()
{
    // The coroutine can resume after the card is deleted. The guard tells whether it still exists,
    // and the local shared pointer keeps the backend alive for the call without going through the
    // card.
    AliveGuard alive(this);
    const std::shared_ptr<UpdatesBackend> updates = m_updates;
    Json answer;
    try {
        auto asking = updates->call(QStringLiteral("update.status"));
        answer = co_await std::move(asking);
    } catch (const std::exception& e) {
        qCInfo(person::lcPerson).noquote() << "The head's update status was not read:" << e.what();
        if (alive)
            ++m_reads;
        co_return;
    }
    if (!alive)
        co_return;
    // m_reads counts finished reads whatever their outcome: one that failed in the call, one whose
    // answer could not be parsed and one that was shown each add one. It goes up before the
    // rebuild.
    ++m_reads;
    std::optional<UpdateStatus> status;
    try {
        // Parsed into a local first, so a throw leaves m_status and the visible card as they were.
        status = UpdateStatus::fromJson(answer);
    } catch (const std::exception& e) {
        qCInfo(person::lcPerson).noquote() << "The head's update status was not read:" << e.what();
        co_return; // the card keeps what it showed
    }
    m_status = std::move(status);
    rebuild();
}

// An empty optional removes the message row. Either way the content is rebuilt, so a pointer to a
// control taken before this call must not be used after it.
void UpdatesCard::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    rebuild();
}

QCoro::Task<void> UpdatesCard::command(QString name, Json arguments)
{
    // One command at a time: a call made while another is running returns without sending anything
    // and without a message. Name and arguments are taken by value because the coroutine may still
    // need them after its caller has returned.
    if (m_busy)
        co_return;
    AliveGuard alive(this);
    // Set before setMessage(), whose rebuild then draws the controls disabled and drops the
    // previous command's message.
    m_busy = true;
    setMessage(std::nullopt);
    const std::shared_ptr<UpdatesBackend> updates = m_updates;
    std::optional<QString> failed;
    try {
        auto sending = updates->command(std::move(name), std::move(arguments));
        co_await std::move(sending);
    } catch (...) {
        // Everything thrown is caught here, so the code below is reached and m_busy is cleared; an
        // exception that got past would leave the controls disabled.
        failed = t("updates.failed", {commandFailureText(std::current_exception())});
    }
    if (!alive)
        co_return;
    // Cleared before setMessage(), so that its rebuild enables the controls again. That rebuild
    // also draws the switches from m_status, so a switch whose command failed goes back to its old
    // position. The status is then read after failure as well as success, and the message stays
    // through that read.
    m_busy = false;
    setMessage(failed);
    auto reading = read();
    co_await std::move(reading);
}

std::shared_ptr<const head_link::ShellState> UpdatesCard::currentPhone() const
{
    // With a controller, its phase is asked on every call, so a changed enrolment is noticed. If
    // that phase holds no enrolment the result is null, even when the context carries a phone.
    if (!m_controller)
        return m_context.phone;
    const std::shared_ptr<const person::Enrolled> enrolled = person::enrolledOf(m_controller->phase());
    return enrolled ? enrolled->phone : nullptr;
}

bool UpdatesCard::holdsOwnerKey() const
{
    std::shared_ptr<const device_keys::HardwareApprovalKeys> keys;
    if (m_context.container)
        keys = m_context.container->read(person::tarvoConfigProvider).approvalKeys;
    const std::shared_ptr<const head_link::ShellState> phone = currentPhone();
    return phone && holdsApprovalKey(*phone, keys);
}

// Gives the signature, or nothing when the key is not here, when signing failed or when the card
// is gone. The first two leave a message on the card, so callers simply stop on an empty result
// and need no text of their own.
QCoro::Task<std::optional<QString>> UpdatesCard::sign(QByteArray bytes, QString reason)
{
    AliveGuard alive(this);
    std::shared_ptr<const device_keys::HardwareApprovalKeys> keys;
    if (m_context.container)
        keys = m_context.container->read(person::tarvoConfigProvider).approvalKeys;
    std::shared_ptr<const head_link::ShellState> phone = currentPhone();
    // Checked again at the moment of signing, since the enrolment may have changed after the
    // buttons were drawn.
    if (!phone || !holdsApprovalKey(*phone, keys)) {
        setMessage(t("updates.noOwnerKey"));
        co_return std::nullopt;
    }
    std::optional<QString> signature;
    std::optional<QString> failed;
    try {
        auto signing = signWithApprovalKey(phone, keys, std::move(bytes), std::move(reason));
        signature = co_await std::move(signing);
    } catch (...) {
        failed = t("updates.failed", {person::failureText(std::current_exception())});
    }
    if (!alive)
        co_return std::nullopt;
    if (failed)
        setMessage(failed);
    co_return signature;
}

QCoro::Task<void> UpdatesCard::approve(bool leaving)
{
    if (m_busy || !m_status || !m_status->release)
        co_return;
    AliveGuard alive(this);
    // A copy, because a change notice can replace m_status while the dialog or the signing prompt
    // is open. What is signed is then the release the owner was asked about, and the reference to
    // its body below stays valid across the awaits.
    const UpdateRelease release = *m_status->release;
    // Tests that a terms list is present, not that it has entries: an empty list asks too.
    // Cancelling ends the approval before anything is signed.
    if (release.terms) {
        auto asking = ui::showAppDialog(this, t("updates.bringsTerms"), t("updates.termsAskText"), t("updates.approve"),
                                        t("updates.cancel"));
        const bool yes = co_await std::move(asking);
        if (!alive || !yes)
            co_return;
    }
    const std::optional<Json>& toSign = leaving ? release.toSignLeavingBehind : release.toSign;
    if (!toSign)
        co_return; // a release without the body sends nothing
    // The same body is signed and sent, so the signature belongs to exactly the body it travels
    // with.
    const Json body = *toSign;
    auto signing = sign(updates::approvalSigningBytes(body), t("updates.approvePrompt", {release.version}));
    const std::optional<QString> signature = co_await std::move(signing);
    if (!alive || !signature)
        co_return;
    // command() tests m_busy itself, so if another command started while the dialog or prompt was
    // open and is still running, this one is not sent.
    auto sending = command(QStringLiteral("update.approve"), Json{{"body", body}, {"sig", *signature}});
    co_await std::move(sending);
}

QCoro::Task<void> UpdatesCard::setAutomatic(bool on)
{
    if (m_busy)
        co_return;
    AliveGuard alive(this);
    // Turning off needs no signature, which is why buildCard() leaves a switch that is on usable
    // for an owner without the key here.
    if (!on) {
        auto sending = command(QStringLiteral("update.setAutomatic"), Json{{"on", false}});
        co_await std::move(sending);
        co_return;
    }
    if (!m_status || !m_status->automaticToSign) {
        rebuild(); // the switch follows the status again
        co_return;
    }
    const Json body = *m_status->automaticToSign;
    auto signing = sign(updates::automaticSigningBytes(body), t("updates.automaticPrompt"));
    const std::optional<QString> signature = co_await std::move(signing);
    if (!alive)
        co_return;
    if (!signature) {
        // The user has already moved the switch, but m_status still says off; drawing it again
        // puts the switch back. A message set by sign() survives, as rebuild() does not clear
        // m_message.
        rebuild();
        co_return;
    }
    auto sending = command(QStringLiteral("update.setAutomatic"), Json{{"on", true}, {"body", body}, {"sig", *signature}});
    co_await std::move(sending);
}

QCoro::Task<void> UpdatesCard::pickQuiet()
{
    if (m_busy || !m_status)
        co_return;
    AliveGuard alive(this);
    const int offset = deviceUtcOffsetMinutes();
    const updates::QuietHours quiet = m_status->quiet;
    // The hours are stored with the offset they were set under, so both ends are moved to this
    // device's offset before being shown. The pickers need minutes of the day from 0 to 1439: 1350
    // becomes 22:30, as 1350 / 60 is 22 and 1350 % 60 is 30.
    const int from = shiftedMinute(quiet.from, quiet.offsetMinutes, offset);
    const int to = shiftedMinute(quiet.to, quiet.offsetMinutes, offset);
    const auto texts = [](const char* help) {
        return ui::TimePickerTexts{t(help), t("updates.hour"), t("updates.minute"), t("updates.cancel"), t("updates.ok")};
    };
    auto first = ui::showTimePicker(this, QTime(from / 60, from % 60), texts("updates.quietStart"));
    const std::optional<QTime> start = co_await std::move(first);
    if (!alive || !start)
        co_return;
    auto second = ui::showTimePicker(this, QTime(to / 60, to % 60), texts("updates.quietEnd"));
    const std::optional<QTime> end = co_await std::move(second);
    if (!alive || !end)
        co_return;
    // Both ends go in one command, so leaving either picker without a time changes nothing. Times
    // are sent as minutes of the day, 06:15 as 6 * 60 + 15 = 375, together with the offset the
    // pickers were shown in.
    auto sending = command(QStringLiteral("update.setQuietHours"),
                           Json{{"from", start->hour() * 60 + start->minute()},
                                {"to", end->hour() * 60 + end->minute()},
                                {"offset", offset}});
    co_await std::move(sending);
}

QCoro::Task<void> UpdatesCard::readTerms(QString document)
{
    AliveGuard alive(this);
    const std::shared_ptr<UpdatesBackend> updates = m_updates;
    QString text;
    std::exception_ptr failure;
    try {
        auto asking = updates->call(QStringLiteral("update.terms"),
                                 Json{{"document", document}, {"language", languageCode(currentLanguage())}});
        const Json answer = co_await std::move(asking);
        // Inside the try so that an answer that cannot be turned into text ends on the message
        // line, like a failed call.
        text = releaseTermsText(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        setMessage(t("updates.failed", {person::failureText(failure)}));
        co_return;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("updates-terms-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* terms = new terms::TermsText(text);
    terms->setObjectName(QStringLiteral("updates-terms-text"));
    // The scroll area takes ownership of the text here. setWidget() also switches on the widget's
    // background filling, so turning it off has to come after this call.
    scroll->setWidget(terms);
    scroll->viewport()->setAutoFillBackground(false);
    terms->setAutoFillBackground(false);
    auto showing = ui::showContentDialog(this, QString(), scroll, t("updates.close"), QString());
    co_await std::move(showing);
}

// ---- what the card shows

void UpdatesCard::rebuild()
{
    // Taken before the old content is hidden, because hiding a focused widget takes its focus
    // away.
    const QString focused = focusedNameIn(this);
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // Deleted later, not at once: a click runs command() straight through to this point, so
        // the button that sent the signal can still be on the call stack. Until the event loop
        // deletes it, the old content is out of the layout and hidden.
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!m_status)
        return; // nothing at all before the first status
    // Here the notice stands in place of the card. A status that is available but has canInstall
    // false keeps the full card and gains a row with the same text.
    if (!m_status->available) {
        auto* row = new ui::ListTile(QStringLiteral("system_update"), t("updates.title"), t("updates.notSelf"));
        row->setObjectName(QStringLiteral("updates-unavailable"));
        m_content = row;
    } else {
        m_content = buildCard();
    }
    m_layout->addWidget(m_content);
    // Focus goes back by object name, so a control keeps the keyboard across rebuilds only if its
    // name is stable. One drawn disabled, as during a command, is passed over.
    if (!focused.isEmpty())
        if (QWidget* again = m_content->findChild<QWidget*>(focused); again && again->isEnabled())
            again->setFocus(Qt::OtherFocusReason);
}

// Needs m_status to be set, which rebuild() checks. The reference to it is used while building and
// must not be captured by a handler, since a later read replaces the status.
QWidget* UpdatesCard::buildCard()
{
    const UpdateStatus& status = *m_status;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* title = new ui::ListTile(QStringLiteral("system_update"), t("updates.title"),
                                   headVersionText(status));
    title->setObjectName(QStringLiteral("updates-title"));
    column->addWidget(title);
    if (!status.canInstall)
        column->addWidget(smallRow(QStringLiteral("info"), t("updates.notSelf")));
    if (!status.ownerCanApprove)
        column->addWidget(smallRow(QStringLiteral("key_off"), t("updates.noKey")));
    if (status.feedStale)
        column->addWidget(smallRow(QStringLiteral("sync_problem"), t("updates.feedStale")));

    // Approving a release and turning automatic updates on are signed with the owner's approval
    // key: on a device without it, neither is offered, and the card says where they are done.
    const bool keyHere = m_owner && holdsOwnerKey();
    if (m_owner && !keyHere) {
        auto* elsewhere = smallRow(QStringLiteral("key_off"), t("updates.keyElsewhere"));
        elsewhere->setObjectName(QStringLiteral("updates-key-elsewhere"));
        column->addWidget(elsewhere);
    }
    // Other roles see both switches, disabled; for the quiet hours they get a plain row, and the
    // check button is left out.
    const bool controls = m_owner && !m_busy;
    const bool automaticOn = status.automatic;
    auto* automatic = new ui::SwitchRow(t("updates.automatic"), t("updates.automaticText"), automaticOn);
    automatic->setObjectName(QStringLiteral("updates-automatic"));
    // For an owner without the key here, a switch that is on can be turned off, but one that is
    // off stays disabled.
    automatic->setEnabled(controls && (automaticOn || keyHere));
    connect(automatic, &ui::SwitchRow::toggled, this,
            [this](bool on) { fireAndForget(setAutomatic(on), QStringLiteral("Switching automatic updates")); });
    column->addWidget(automatic);
    auto* pause = new ui::SwitchRow(t("updates.pause"), t("updates.pauseText"), status.paused);
    pause->setObjectName(QStringLiteral("updates-pause"));
    pause->setEnabled(controls);
    connect(pause, &ui::SwitchRow::toggled, this, [this](bool on) {
        fireAndForget(command(QStringLiteral("update.pause"), Json{{"on", on}}), QStringLiteral("Pausing updates"));
    });
    column->addWidget(pause);

    const updates::QuietHours quiet = status.quiet;
    const int offset = deviceUtcOffsetMinutes();
    auto* quietRow = new ui::ListTile(QStringLiteral("bedtime"), quietLine(quiet, offset));
    quietRow->setObjectName(QStringLiteral("updates-quiet"));
    if (m_owner) {
        quietRow->setTappable(true);
        quietRow->setEnabled(!m_busy);
        quietRow->setAccessibleDescription(t("updates.quietEdit"));
        auto* edit = new ui::AppIconButton(QStringLiteral("edit"));
        edit->setObjectName(QStringLiteral("updates-quiet-edit"));
        edit->setTooltip(t("updates.quietEdit"));
        edit->setEnabled(!m_busy);
        edit->setFocusPolicy(Qt::NoFocus); // the row itself takes the keyboard
        connect(edit, &ui::AppIconButton::clicked, this,
                [this] { fireAndForget(pickQuiet(), QStringLiteral("Setting the quiet hours")); });
        quietRow->setTrailing(edit);
        connect(quietRow, &ui::ListTile::clicked, this,
                [this] { fireAndForget(pickQuiet(), QStringLiteral("Setting the quiet hours")); });
    }
    column->addWidget(quietRow);

    if (status.release)
        column->addWidget(buildRelease(*status.release));
    if (const QString last = lastResultText(status); !last.isEmpty()) {
        auto* row = smallRow(QStringLiteral("history"), last);
        row->setObjectName(QStringLiteral("updates-last"));
        column->addWidget(row);
    }
    if (m_message) {
        auto* row = smallRow(QStringLiteral("error_outline"), *m_message);
        row->setObjectName(QStringLiteral("updates-message"));
        row->setIconColorToken(&theme::ColorTokens::destructive);
        row->titleText()->setColorToken(&theme::ColorTokens::destructive);
        column->addWidget(row);
    }
    if (m_owner) {
        auto* check = new ui::AppButton(t("updates.check"), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
        check->setObjectName(QStringLiteral("updates-check"));
        check->setEnabled(!m_busy);
        connect(check, &ui::AppButton::clicked, this,
                [this] { fireAndForget(command(QStringLiteral("update.check")), QStringLiteral("Checking for updates")); });
        column->addWidget(check, 0, Qt::AlignRight);
    }
    auto* card = new ui::AppCard(body);
    card->setPadding(4);
    card->setObjectName(QStringLiteral("updates-frame"));
    return card;
}

// The release is a reference into m_status, so handlers copy what they need from it, such as its
// id or a document name.
QWidget* UpdatesCard::buildRelease(const UpdateRelease& release)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("updates-release"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new ui::Divider(4));

    const updates::QuietHours quiet = m_status->quiet;
    auto* headline = new QWidget;
    auto* headlineLayout = new QVBoxLayout(headline);
    headlineLayout->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 8);
    headlineLayout->setSpacing(4);
    auto* version = new ui::AppText(releaseTitle(release),
                                    ui::textStyles().titleMedium, &theme::ColorTokens::foreground);
    version->setObjectName(QStringLiteral("updates-release-title"));
    version->setWrap(true);
    headlineLayout->addWidget(version);
    const QString subtitle = releaseSubtitle(release, quiet, deviceUtcOffsetMinutes());
    if (!subtitle.isEmpty()) {
        auto* lines = new ui::AppText(subtitle, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
        lines->setObjectName(QStringLiteral("updates-release-subtitle"));
        lines->setWrap(true);
        headlineLayout->addWidget(lines);
    }
    if (const std::optional<DownloadProgress>& progress = release.downloading) {
        auto* bar = new ui::ProgressBar(progress->fraction);
        bar->setObjectName(QStringLiteral("updates-progress"));
        headlineLayout->addSpacing(4);
        headlineLayout->addWidget(bar);
        auto* percent = new ui::AppText(downloadText(*progress),
                                        ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
        percent->setObjectName(QStringLiteral("updates-percent"));
        headlineLayout->addWidget(percent);
    }
    column->addWidget(headline);

    for (const UpdateDevice& till : release.blockedBy) {
        auto* row = smallRow(QStringLiteral("point_of_sale"), blockedByText(till));
        row->setObjectName(QStringLiteral("updates-blocked"));
        column->addWidget(row);
    }
    if (!release.cutOff.isEmpty()) {
        column->addWidget(cardHeading(t("updates.updateFirst"), "updates-cut-off-heading"));
        for (const UpdateDevice& device : release.cutOff) {
            auto* row = smallRow(QStringLiteral("devices"), updateDeviceName(device), cutOffReason(device));
            row->setObjectName(QStringLiteral("updates-cut-off"));
            column->addWidget(row);
        }
    }
    if (release.terms) {
        column->addWidget(cardHeading(t("updates.bringsTerms"), "updates-terms-heading"));
        for (const QString& document : *release.terms) {
            auto* row = smallRow(QStringLiteral("description"), releaseTermsTitle(document));
            row->setObjectName(QStringLiteral("updates-terms-row"));
            auto* read = new ui::AppButton(t("updates.read"), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
            // The document is part of the name, so focus returns to the same document's button
            // after a rebuild; one shared name would lead to the first button.
            read->setObjectName(QStringLiteral("updates-read-") + document);
            connect(read, &ui::AppButton::clicked, this,
                    [this, document] { fireAndForget(readTerms(document), QStringLiteral("Reading a release's terms")); });
            row->setTrailing(read);
            column->addWidget(row);
        }
    }
    if (m_owner) {
        ReleaseButtons shown = releaseButtons(release);
        // Without the key here, the two choices that need a signature are removed. Installing now
        // and skipping send just the release id and remain.
        if (!holdsOwnerKey()) {
            shown.approve = false;
            shown.leaveBehind.reset();
        }
        auto* buttons = new QWidget;
        buttons->setObjectName(QStringLiteral("updates-decisions"));
        auto* line = new QHBoxLayout(buttons);
        line->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 4);
        line->setSpacing(8);
        const QString id = release.id;
        // Captures locals by reference, so it may be called only while this function runs. The
        // action is copied into the connection and must therefore capture by value.
        auto add = [&](const QString& label, ui::AppButtonVariant variant, const char* name, std::function<void()> run) {
            auto* button = new ui::AppButton(label, variant, ui::AppButtonSize::small);
            button->setObjectName(QString::fromLatin1(name));
            button->setEnabled(!m_busy);
            connect(button, &ui::AppButton::clicked, this, run);
            line->addWidget(button);
        };
        if (shown.installNow)
            add(t("updates.installNow"), ui::AppButtonVariant::tint, "updates-install-now", [this, id] {
                fireAndForget(command(QStringLiteral("update.installNow"), Json{{"release", id}}), QStringLiteral("Installing now"));
            });
        if (shown.approve)
            add(t("updates.approve"), ui::AppButtonVariant::primary, "updates-approve",
                [this] { fireAndForget(approve(false), QStringLiteral("Approving an update")); });
        // The number is both the condition and part of the label: a value of 2 puts "2" into the
        // text, and an empty one means no button.
        if (shown.leaveBehind)
            add(t("updates.leaveBehind", {QString::number(*shown.leaveBehind)}), ui::AppButtonVariant::secondary,
                "updates-leave-behind", [this] { fireAndForget(approve(true), QStringLiteral("Approving an update")); });
        add(t("updates.skip"), ui::AppButtonVariant::ghost, "updates-skip", [this, id] {
            fireAndForget(command(QStringLiteral("update.refuse"), Json{{"release", id}}), QStringLiteral("Skipping an update"));
        });
        line->addStretch(1);
        column->addWidget(buttons);
    }
    return block;
}

} // namespace tarvo::head_admin

#include "moc_updates_card.cpp"

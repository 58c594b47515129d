/*
 * Shows two parts of the phone page: a tile that asks for approval rights for this device, and a
 * card where branch heads waiting for certification are certified or declined. Both subscribe to a
 * topic of the head link when first shown and read once right away; later notices trigger the same
 * read again. The work runs in coroutines that can outlast their widget, so each holds an
 * AliveGuard and checks it before touching members after a wait. Results go into members first,
 * and then refresh() or rebuild() draws the widgets from them.
 */
#include "head_admin/screens/approval_rights_tiles.h"

#include "core/async.h"
#include "person/person_failures.h"
#include "head_admin/head_admin_strings.h"
#include "person/tarvo_controller.h"
#include "sync/identity/key_fingerprint.h"
#include "sync/transport/call_client.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_dialog.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/snackbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::head_admin {

namespace {

// The widget with this object name under `root` that had the focus, given focus again after a
// rebuild put a new one in its place.
void refocus(QWidget* root, const QString& name)
{
    // focusedName() gives an empty name when nothing under the root had the focus, or when the
    // widget that had it carries no object name. There is nothing to look for then, and a search
    // without a name would match any child.
    if (name.isEmpty())
        return;
    // A disabled widget can't take the keyboard focus, so it is passed over, as with the card's
    // buttons while a certification runs.
    if (auto* widget = root->findChild<QWidget*>(name); widget && widget->isEnabled())
        widget->setFocus(Qt::OtherFocusReason);
}

// Returns a name and not a pointer, because the widget itself is about to be replaced. The root
// doesn't count as its own ancestor, so focus on the root itself gives an empty name, as does
// focus elsewhere in the application.
QString focusedName(const QWidget* root)
{
    QWidget* focused = QApplication::focusWidget();
    return focused && root->isAncestorOf(focused) ? focused->objectName() : QString();
}

} // namespace

// ---- asking for approval rights

AskToApproveTile::AskToApproveTile(const person::SectionContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("phone-ask-approve"));
    // Takes the controller only if the container already has one. Without it the tile still asks
    // for rights, but collect() has nobody to hand a certificate to and drops it.
    if (m_context.container && m_context.container->exists(person::tarvoControllerProvider))
        m_controller = &m_context.container->read(person::tarvoControllerProvider);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tile = new ui::ListTile(QStringLiteral("approval"), QString());
    m_tile->setObjectName(QStringLiteral("phone-ask-tile"));
    layout->addWidget(m_tile);
    refresh();
}

// The fingerprint of the key sent with the ask, which the tile shows while it waits for the owner.
// None before an ask, and none when the key bytes can't be fingerprinted: the error is caught here
// so that refresh() can still draw the tile.
std::optional<QString> AskToApproveTile::fingerprint() const
{
    if (!m_askedKey)
        return std::nullopt;
    try {
        return sync::keyFingerprint(*m_askedKey);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Draws the tile from the members, so it must run after each change of m_noKeyStore, m_askedKey,
// m_error or m_busy. The states are tried in order: a device without a key store that hasn't
// asked, then an ask that is waiting, then the offer with its button. An ask already made wins
// over a missing key store, so the waiting text stays.
void AskToApproveTile::refresh()
{
    if (m_noKeyStore && !hasAsked()) {
        m_tile->setTitle(t("phone.askNotHere"));
        m_tile->setSubtitle(QString());
        // The pointer is cleared together with the trailing widget, as later code takes a set
        // m_ask to mean that the button is in the tile.
        if (m_ask) {
            m_tile->setTrailing(nullptr);
            m_ask = nullptr;
        }
        return;
    }
    m_tile->setTitle(hasAsked() ? t("phone.askWaiting") : t("phone.askTitle"));
    // An error comes before the fingerprint, and with neither the subtitle is emptied. The same
    // label is reused from one refresh to the next, so each branch that shows text also sets its
    // colour; otherwise a fingerprint shown after an error would keep the error's red.
    if (m_error) {
        m_tile->setSubtitle(*m_error);
        m_tile->subtitleText()->setColorToken(&theme::ColorTokens::destructive);
    } else if (const std::optional<QString> shown = fingerprint()) {
        m_tile->setSubtitle(t("phone.fingerprint", {*shown}));
        m_tile->subtitleText()->setColorToken(&theme::ColorTokens::mutedForeground);
    } else {
        m_tile->setSubtitle(QString());
    }
    // Once asked there is nothing left to press, so the button goes and the tile only waits.
    if (hasAsked()) {
        if (m_ask) {
            m_tile->setTrailing(nullptr);
            m_ask = nullptr;
        }
        return;
    }
    // The button is made once and kept over later refreshes; making it each time would replace it
    // in the middle of its own click, since ask() calls refresh() from there.
    if (!m_ask) {
        m_ask = new ui::AppButton(t("phone.askButton"), ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
        m_ask->setObjectName(QStringLiteral("phone-ask-button"));
        connect(m_ask, &ui::AppButton::clicked, this, [this] { fireAndForget(ask(), QStringLiteral("Asking for approval rights")); });
        m_tile->setTrailing(m_ask);
    }
    // Set on each refresh and not just at creation, since the same button has to follow m_busy
    // both ways.
    m_ask->setEnabled(!m_busy);
    m_ask->setLoading(m_busy);
}

void AskToApproveTile::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget appears again, for example after a page switch.
    // Without this flag each one would add another subscription, and a single notice would then
    // start several reads.
    if (m_subscribed)
        return;
    m_subscribed = true;
    auto* notices = m_context.link->changesOf(QStringLiteral("approval"), this);
    // Connected before the first read below, so a certificate issued while that read is under way
    // still brings a notice and a second read.
    connect(notices, &head_link::TopicChanges::changes, this,
            [this] { fireAndForget(collect(), QStringLiteral("Reading this phone's approval certificate")); });
    fireAndForget(collect(), QStringLiteral("Reading this phone's approval certificate"));
    fireAndForget(checkAbility(), QStringLiteral("Asking whether this device keeps approval keys"));
}

// Finds out before any click whether the device can keep approval keys at all. Only a missing key
// object or the answer noKeyStore counts as "can't"; a missing screen lock doesn't, because the
// user can set one, so the button stays and ask() explains it.
QCoro::Task<void> AskToApproveTile::checkAbility()
{
    AliveGuard alive(this);
    std::shared_ptr<const device_keys::HardwareApprovalKeys> keys;
    if (m_context.container)
        keys = m_context.container->read(person::tarvoConfigProvider).approvalKeys;
    bool none = !keys;
    if (keys) {
        auto asking = keys->ability();
        const device_keys::ApprovalKeyAbility ability = co_await std::move(asking);
        none = ability == device_keys::ApprovalKeyAbility::noKeyStore;
    }
    // `alive` comes first: after the wait the tile may be gone, and m_noKeyStore must not be read
    // then. If ask() has found the same in the meantime, there is nothing left to draw.
    if (!alive || !none || m_noKeyStore)
        co_return;
    m_noKeyStore = true;
    refresh();
}

// Fetches this device's approval certificate from the head and gives it to the controller to keep.
// It runs on the first show and on each "approval" notice, so it often finds none yet, which is no
// error. It leaves the tile's own text alone.
QCoro::Task<void> AskToApproveTile::collect()
{
    AliveGuard alive(this);
    // A copy of the shared pointer, so the link lives on through the wait even if the tile and its
    // context are destroyed.
    const std::shared_ptr<head_link::ShellLink> link = m_context.link;
    std::optional<sync::ApprovalCertificate> certificate;
    try {
        auto reading = readOwnApprovalCertificate(link, m_context.certificate.device);
        certificate = co_await std::move(reading);
    } catch (...) {
        co_return; // the next notice tries again
    }
    // No certificate means that the owner hasn't decided yet, and the tile goes on waiting.
    if (!alive || !certificate || !m_controller)
        co_return;
    QPointer<person::TarvoController> controller = m_controller;
    try {
        auto keeping = controller->keepApproval(*certificate);
        co_await std::move(keeping);
    } catch (const std::exception& e) {
        // Only logged, since the certificate is still at the head and the next notice or a new
        // tile reads it again.
        qCWarning(person::lcPerson).noquote() << "The approval certificate was not kept:" << e.what();
    }
}

// Sends the ask and sorts the outcome into three locals: a key when it was sent, an error to show,
// or the finding that the device keeps no approval keys. The members are changed only after the
// last wait, behind one `alive` check, and one refresh() then shows them together.
QCoro::Task<void> AskToApproveTile::ask()
{
    // The flag is set before the first wait, so a second click finds it and leaves; an ask already
    // made isn't repeated either.
    if (m_busy || hasAsked())
        co_return;
    AliveGuard alive(this);
    m_busy = true;
    // The message of an earlier try goes away as the new one starts, so it isn't shown beside the
    // loading button.
    m_error.reset();
    refresh();
    const std::shared_ptr<head_link::ShellLink> link = m_context.link;
    std::shared_ptr<const device_keys::HardwareApprovalKeys> keys;
    if (m_context.container)
        keys = m_context.container->read(person::tarvoConfigProvider).approvalKeys;
    std::optional<QByteArray> key;
    std::optional<QString> error;
    bool noKeyStore = false;
    try {
        auto asking = askForApprovalRights(link, keys, m_context.certificate.device);
        key = co_await std::move(asking);
        // No key and no exception means that the ask wasn't made, and the ability tells why.
        if (!key) {
            // Told truly: without a screen lock the user can mend it; a platform that keeps no
            // approval keys cannot, and the tile then says where requests are decided instead.
            std::optional<device_keys::ApprovalKeyAbility> ability;
            // Stays empty when there is no key object, and an empty optional equals no value, so
            // that case falls to the "no key store" side below.
            if (keys) {
                auto checking = keys->ability();
                ability = co_await std::move(checking);
            }
            if (ability == device_keys::ApprovalKeyAbility::noScreenLock)
                error = t("phone.askNoKey");
            else
                noKeyStore = true;
        }
    } catch (const sync::CallFailed& e) {
        // The head answered and refused, so its own message is shown. This handler has to stand
        // before the general one, which would otherwise catch the refusal and only log it.
        error = e.message();
    } catch (const std::exception& e) {
        // No head could be reached, say: the tile stays as it was, without a message.
        qCInfo(person::lcPerson).noquote() << "Asking for approval rights failed:" << e.what();
    }
    if (!alive)
        co_return;
    m_busy = false;
    m_error = error;
    // Joined with "or", so a finding that checkAbility() made during the wait isn't lost.
    m_noKeyStore = m_noKeyStore || noKeyStore;
    // Set only on success; from then on refresh() shows the waiting text and the fingerprint.
    if (key)
        m_askedKey = key;
    refresh();
}

// ---- branch heads

BranchHeadsCard::BranchHeadsCard(const person::SectionContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("phone-branch-heads"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 0, 16, 0);
    // With no asks read yet this leaves an empty widget without margins, which takes no room on
    // the page until read() brings some.
    rebuild();
}

void BranchHeadsCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_subscribed)
        return;
    m_subscribed = true;
    auto* notices = m_context.link->changesOf(QStringLiteral("heads"), this);
    // Any "heads" notice reads the whole list again; the notice itself isn't looked at, so there
    // is no merging to get wrong.
    connect(notices, &head_link::TopicChanges::changes, this,
            [this] { fireAndForget(read(), QStringLiteral("Reading the branch heads' asks")); });
    fireAndForget(read(), QStringLiteral("Reading the branch heads' asks"));
}

// Finds the buttons through the object names that rebuild() gives them, which end in the ask's
// place in m_asks: the first row's is branch-certify-0. The name patterns here and there must be
// changed together, or the list silently comes back empty.
QList<ui::AppButton*> BranchHeadsCard::certifyButtons() const
{
    QList<ui::AppButton*> out;
    for (int i = 0; i < m_asks.size(); ++i)
        if (auto* button = findChild<ui::AppButton*>(QStringLiteral("branch-certify-%1").arg(i)))
            out.append(button);
    return out;
}

QList<ui::AppButton*> BranchHeadsCard::declineButtons() const
{
    QList<ui::AppButton*> out;
    for (int i = 0; i < m_asks.size(); ++i)
        if (auto* button = findChild<ui::AppButton*>(QStringLiteral("branch-decline-%1").arg(i)))
            out.append(button);
    return out;
}

// Keeps one entry per ask, in the order of m_asks. A key without a fingerprint gives an empty text
// instead of being left out, so the positions still match the rows.
QStringList BranchHeadsCard::shownFingerprints() const
{
    QStringList out;
    for (const BranchHeadAsk& ask : m_asks)
        out.append(ask.fingerprint().value_or(QString()));
    return out;
}

// Replaces the whole card with one drawn from m_asks and m_busy. Calling it with nothing changed
// is harmless but makes new widgets, so pointers to rows or buttons must not be kept over a call.
void BranchHeadsCard::rebuild()
{
    // Read before the old card is hidden, because hiding a widget that has the focus makes Qt move
    // it elsewhere.
    const QString focused = focusedName(this);
    if (m_card) {
        m_layout->removeWidget(m_card);
        m_card->hide();
        // Deleted later and not at once, as a rebuild can start from the click of a button inside
        // this very card, which must survive until its signal has returned. It is hidden meanwhile
        // so that it doesn't show beside its successor.
        m_card->deleteLater();
        m_card = nullptr;
    }
    // No asks: nothing at all, not even a gap.
    m_layout->setContentsMargins(16, 0, 16, 0);
    if (m_asks.isEmpty())
        return;
    m_layout->setContentsMargins(16, 8, 16, 8);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new ui::ListTile(QStringLiteral("storefront"), t("phone.branchHeads"));
    header->setObjectName(QStringLiteral("branch-heads-header"));
    column->addWidget(header);
    for (int i = 0; i < m_asks.size(); ++i) {
        const BranchHeadAsk& ask = m_asks[i];
        // Worked out once per row, as three things hang on it: the subtitle's text, its colour,
        // and whether the certify button is enabled.
        const std::optional<QString> fingerprint = ask.fingerprint();
        auto* row = new ui::ListTile(QStringLiteral("dns"), ask.title(),
                                     fingerprint ? t("phone.fingerprint", {*fingerprint}) : t("phone.badKey"));
        row->setObjectName(QStringLiteral("branch-ask-%1").arg(i));
        if (!fingerprint)
            row->subtitleText()->setColorToken(&theme::ColorTokens::destructive);
        column->addWidget(row);
        auto* buttons = new QWidget;
        auto* line = new QHBoxLayout(buttons);
        line->setContentsMargins(ui::ListTile::kPaddingX, 0, ui::ListTile::kPaddingX, 8);
        line->setSpacing(8);
        line->addStretch(1);
        auto* decline = new ui::AppButton(t("phone.decline"), ui::AppButtonVariant::secondary, ui::AppButtonSize::small);
        decline->setObjectName(QStringLiteral("branch-decline-%1").arg(i));
        // Doesn't depend on the fingerprint, so an ask with a bad key can still be turned down.
        decline->setEnabled(!m_busy);
        // Captures the ask by value: a later read() replaces m_asks, and a reference or a row
        // number could then point at another branch head than the one on the row.
        connect(decline, &ui::AppButton::clicked, this,
                [this, ask] { fireAndForget(this->decline(ask), QStringLiteral("Declining a branch head")); });
        auto* certify = new ui::AppButton(t("phone.certify"), ui::AppButtonVariant::primary, ui::AppButtonSize::small);
        certify->setObjectName(QStringLiteral("branch-certify-%1").arg(i));
        // A key that is no P-256 point is never certified.
        certify->setEnabled(!m_busy && fingerprint.has_value());
        connect(certify, &ui::AppButton::clicked, this,
                [this, ask] { fireAndForget(this->certify(ask), QStringLiteral("Certifying a branch head")); });
        line->addWidget(decline);
        line->addWidget(certify);
        column->addWidget(buttons);
    }
    m_card = new ui::AppCard(body);
    m_card->setPadding(4);
    m_card->setObjectName(QStringLiteral("branch-heads-card"));
    m_layout->addWidget(m_card);
    refocus(this, focused);
}

// Redraws the card because the buttons take their enabled state from m_busy only while they are
// being built.
void BranchHeadsCard::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

// Fetches the open asks and replaces the list as a whole. The answer is read inside the same try
// as the call, so one that throws while being read is handled like a failed call: logged, with the
// card left as it was.
QCoro::Task<void> BranchHeadsCard::read()
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::ShellLink> link = m_context.link;
    QList<BranchHeadAsk> asks;
    try {
        auto asking = link->call(QStringLiteral("heads.asks"));
        const Json answer = co_await std::move(asking);
        asks = readBranchHeadAsks(answer);
    } catch (const std::exception& e) {
        qCInfo(person::lcPerson).noquote() << "The branch heads' asks were not read:" << e.what();
        co_return; // the previous list stays
    }
    // Checked before m_asks is written, since the card may have been destroyed during the call.
    if (!alive)
        co_return;
    m_asks = asks;
    rebuild();
}

// Refuses the ask at the head, naming the device. The ask is taken by value, so the coroutine owns
// its copy even after the button that started it is gone.
QCoro::Task<void> BranchHeadsCard::decline(BranchHeadAsk ask)
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::ShellLink> link = m_context.link;
    try {
        auto refusing = link->command(QStringLiteral("heads.refuse"), Json{{"device", ask.device()}});
        co_await std::move(refusing);
    } catch (const std::exception& e) {
        qCInfo(person::lcPerson).noquote() << "Declining a branch head failed:" << e.what();
    }
    if (!alive)
        co_return;
    // Runs after a failure too. The row isn't removed here by hand: it goes only when the head's
    // new list no longer holds it, so a failed refusal leaves it in view.
    auto reading = read();
    co_await std::move(reading);
}

// Asks for confirmation, checks that this phone holds the approval key, then certifies and reads
// the list again. Each wait can outlast the card, so `alive` is checked after the dialog and again
// after certifying. Leaving early at the dialog or at the key check changes nothing, as m_busy
// isn't set by then.
QCoro::Task<void> BranchHeadsCard::certify(BranchHeadAsk ask)
{
    if (m_busy)
        co_return;
    AliveGuard alive(this);
    auto asking = ui::showAppDialog(this, t("phone.certifyAsk"), ask.confirmation(),
                                    t("phone.certify"), t("phone.cancel"));
    const bool yes = co_await std::move(asking);
    if (!alive || !yes)
        co_return;
    std::shared_ptr<const device_keys::HardwareApprovalKeys> keys;
    // The system clock is the fallback without a container; otherwise the controller options'
    // clock gives the time passed to certifyBranchHead().
    const Clock* clock = &Clock::system();
    if (m_context.container) {
        keys = m_context.container->read(person::tarvoConfigProvider).approvalKeys;
        clock = m_context.container->read(person::tarvoControllerOptionsProvider).clock;
    }
    // Checked before the busy state starts, so a phone without the key gets its message and the
    // buttons stay as they were.
    if (!holdsApprovalKey(*m_context.phone, keys)) {
        ui::showSnackbar(this, t("phone.noOwnerKey"));
        co_return;
    }
    // Rebuilds the card, and with it the button that was clicked; from here on only the
    // coroutine's own copy of `ask` is used.
    setBusy(true);
    const std::shared_ptr<head_link::ShellLink> link = m_context.link;
    const std::shared_ptr<const head_link::ShellState> phone = m_context.phone;
    // The exception is carried out of the handler because C++ allows no co_await inside a catch
    // block, and the steps after it, ending in a wait for read(), are shared by success and
    // failure.
    std::exception_ptr failure;
    try {
        auto certifying = certifyBranchHead(link, phone, keys, ask, clock->nowMs());
        co_await std::move(certifying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure)
        ui::showSnackbar(this, t("phone.certifyFailed", {person::failureText(failure)}));
    // Comes before the read, so the buttons work again even if reading the list fails and leaves
    // the old rows standing.
    setBusy(false);
    auto reading = read();
    co_await std::move(reading);
}

} // namespace tarvo::head_admin

#include "moc_approval_rights_tiles.cpp"

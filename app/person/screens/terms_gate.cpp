/*
 * Holds the user at the due documents until the controller takes the acceptance or the device
 * leaves the company. One flag, m_declined, chooses between the two contents build() can make, and
 * setDeclined() flips it and rebuilds. Success changes nothing here: the controller's new phase
 * makes TarvoRoot replace the gate. The gate can therefore go while a call is still running, which
 * is why the coroutines hold QPointers or an AliveGuard across their waits.
 */
#include "person/screens/terms_gate.h"

#include "core/async.h"
#include "person/person_failures.h"
#include "person/person_strings.h"
#include "person/tarvo_controller.h"
#include "terms_ui/terms_page.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/snackbar.h"

#include <QVBoxLayout>

namespace tarvo::person {

namespace {

// Ends normally even when the controller's call throws: the failure becomes a snackbar, so the
// terms page that waits for this task sees it finish. The QPointers are taken by value and live in
// the coroutine's frame, where they turn null if the controller or the gate goes during the wait.
QCoro::Task<void> acceptOn(QPointer<TarvoController> controller, QPointer<QWidget> gate, terms::TermsLanguage language)
{
    if (!controller)
        co_return;
    std::exception_ptr failure;
    try {
        auto accepting = controller->acceptTerms(language);
        co_await std::move(accepting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && gate)
        ui::showSnackbar(gate, tPerson(QStringLiteral("terms.notConnected")));
}

} // namespace

// Exceptions stop here and come back as false; a controller that is already gone also gives false,
// but without a message. If `context` went during the wait the result still stands and just the
// snackbar is left out.
QCoro::Task<bool> leaveFrom(QPointer<QWidget> context, QPointer<TarvoController> controller)
{
    if (!controller)
        co_return false;
    std::exception_ptr failure;
    try {
        auto leaving = controller->leave();
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && context)
        ui::showSnackbar(context, tPerson(QStringLiteral("phone.leaveFailed")));
    co_return !failure;
}

// Both buttons are off while the call runs, so a second leave can't start and the documents can't
// be reopened halfway. The result isn't needed: leaveFrom() has shown a failure already, and after
// a success the root replaces the gate.
QCoro::Task<void> TarvoTermsGate::leaveCompany()
{
    AliveGuard alive(this);
    m_leave->setEnabled(false);
    m_readAgain->setEnabled(false);
    auto leaving = leaveFrom(this, m_controller);
    co_await std::move(leaving);
    // The gate may have been destroyed during the wait, so `alive` is tested before a member is
    // read; m_leave is null if build() has gone back to the terms page meanwhile.
    if (!alive || !m_leave)
        co_return;
    m_leave->setEnabled(true);
    m_readAgain->setEnabled(true);
}

TarvoTermsGate::TarvoTermsGate(TarvoController* controller, std::shared_ptr<const TermsToAccept> due, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_due(std::move(due))
{
    setObjectName(QStringLiteral("terms-gate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

// One company document among the due ones is enough for the owner's intro, wherever it stands in
// the list; an empty list gives the person's intro.
QString TarvoTermsGate::introFor(const TermsToAccept& due)
{
    for (const terms::TermsDocument& document : due.documents) {
        if (document.kind() == terms::TermsKind::company)
            return tPerson(QStringLiteral("terms.ownerIntro"));
    }
    return tPerson(QStringLiteral("terms.personIntro"));
}

void TarvoTermsGate::setDeclined(bool declined)
{
    // Declining and closing both queue setDeclined(true); if both arrive, the second stops here
    // instead of building the page again.
    if (m_declined == declined)
        return;
    m_declined = declined;
    build();
}

// Replaces the whole content by what m_declined asks for. The old content is only hidden and
// marked for deletion, so it outlives this call.
void TarvoTermsGate::build()
{
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    // Cleared first, because these pointers belong to the old content; whichever branch runs sets
    // only its own, and the accessors give null for the rest.
    m_page = nullptr;
    m_readAgain = nullptr;
    m_leave = nullptr;
    if (!m_declined) {
        // The accept callback holds guarded pointers and not `this`, as its task can outlast the
        // gate.
        QPointer<TarvoController> controller = m_controller;
        QPointer<QWidget> gate = this;
        m_page = new terms::TermsPage(
            introFor(*m_due), m_due->documents, m_due->company,
            [controller, gate](terms::TermsLanguage language) { return acceptOn(controller, gate, language); },
            [this] { QMetaObject::invokeMethod(this, [this] { setDeclined(true); }, Qt::QueuedConnection); });
        m_page->setObjectName(QStringLiteral("terms-gate-page"));
        connect(m_page, &terms::TermsPage::closeRequested, this,
                [this] { QMetaObject::invokeMethod(this, [this] { setDeclined(true); }, Qt::QueuedConnection); });
        m_content = m_page;
        layout()->addWidget(m_content);
        return;
    }
    auto* scroll = new ui::ScrollColumn(560, 24, true);
    scroll->setObjectName(QStringLiteral("terms-declined"));
    QVBoxLayout* column = scroll->column();
    auto* title = new ui::AppText(tPerson(QStringLiteral("terms.declinedTitle")), ui::textStyles().headlineSmall,
                                  &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("declined-title"));
    title->setWrap(true);
    column->addWidget(title);
    column->addSpacing(12);
    auto* text = new ui::AppText(tPerson(QStringLiteral("terms.declinedText")), ui::textStyles().bodyLarge,
                                 &theme::ColorTokens::mutedForeground);
    text->setObjectName(QStringLiteral("declined-text"));
    text->setWrap(true);
    column->addWidget(text);
    column->addSpacing(24);
    m_readAgain = new ui::AppButton(tPerson(QStringLiteral("terms.readAgain")));
    m_readAgain->setObjectName(QStringLiteral("terms-read-again"));
    m_readAgain->setExpand(true);
    connect(m_readAgain, &ui::AppButton::clicked, this,
            [this] { QMetaObject::invokeMethod(this, [this] { setDeclined(false); }, Qt::QueuedConnection); });
    column->addWidget(m_readAgain);
    column->addSpacing(12);
    m_leave = new ui::AppButton(tPerson(QStringLiteral("terms.leave")), ui::AppButtonVariant::secondary);
    m_leave->setObjectName(QStringLiteral("terms-leave"));
    m_leave->setExpand(true);
    connect(m_leave, &ui::AppButton::clicked, this,
            [this] { fireAndForget(leaveCompany(), QStringLiteral("Leaving the company")); });
    column->addWidget(m_leave);
    m_content = scroll;
    layout()->addWidget(m_content);
    m_readAgain->setFocus(Qt::OtherFocusReason);
}

} // namespace tarvo::person

#include "moc_terms_gate.cpp"

/*
 * Turns the controller's status and phase into the one screen that fits them. Both controller
 * signals lead to showValue(), which decides in a fixed order: loading, failed, not enrolled,
 * terms due, terms not cleared, sections. A fitting screen that already stands is kept, so that a
 * repeated signal doesn't throw away what the user typed or opened; the error screen is the
 * exception and is built anew. Replacing goes through setScreen(), which also closes the pages
 * pushed above.
 */
#include "person/screens/tarvo_root.h"

#include "person/screens/sections_shell.h"
#include "person/screens/status_pages.h"
#include "person/screens/terms_gate.h"
#include "person/screens/welcome_page.h"
#include "person/tarvo_controller.h"
#include "ui/section_navigator.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tarvo::person {

TarvoRoot::TarvoRoot(Container& container, QWidget* parent) : QWidget(parent), m_container(&container)
{
    setObjectName(QStringLiteral("tarvo-root"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_host = new QWidget;
    m_host->setObjectName(QStringLiteral("tarvo-root-screen"));
    auto* hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new ui::SectionNavigator(m_host);
    m_navigator->setObjectName(QStringLiteral("tarvo-root-navigator"));
    outer->addWidget(m_navigator);
    watch();
}

// Cuts the controller's signals before taking the screens down, so that a late phase change can't
// put a new screen into a root being destroyed.
TarvoRoot::~TarvoRoot()
{
    // The screens go first: they may read the controller as they go.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_navigator->popToRoot();
    delete m_screen;
}

void TarvoRoot::watch()
{
    m_controller = &m_container->read(tarvoControllerProvider);
    connect(m_controller, &TarvoController::phaseChanged, this, &TarvoRoot::showValue);
    connect(m_controller, &TarvoController::failed, this, &TarvoRoot::showValue);
    // The signals tell of later changes only; the state the controller is in already has to be
    // shown by hand.
    showValue();
}

void TarvoRoot::retry()
{
    // The spinner goes up before the restart, so showValue() finds a TarvoStarting if the
    // controller reports loading, and keeps it.
    setScreen(new TarvoStarting);
    m_gateDue.reset();
    if (m_controller)
        m_controller->startAgain();
}

void TarvoRoot::setScreen(QWidget* screen)
{
    m_navigator->popToRoot();
    if (m_screen) {
        m_host->layout()->removeWidget(m_screen);
        // Hidden at once but deleted from the event loop: the old screen stays a child of the host
        // until then, and the change may have begun in one of its own handlers.
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = screen;
    m_host->layout()->addWidget(screen);
    screen->show();
}

void TarvoRoot::showValue()
{
    TarvoController* controller = m_controller;
    if (!controller)
        return;
    switch (controller->status()) {
    case TarvoController::Status::loading:
        if (!qobject_cast<TarvoStarting*>(m_screen))
            setScreen(new TarvoStarting);
        return;
    case TarvoController::Status::failed: {
        auto* error = new TarvoErrorScreen(controller->errorText());
        // "Try again" replaces the screen it was pressed on: from the event loop.
        connect(error, &TarvoErrorScreen::retryRequested, this,
                [this] { QTimer::singleShot(0, this, [this] { retry(); }); });
        setScreen(error);
        return;
    }
    case TarvoController::Status::ready:
        break;
    }
    const std::shared_ptr<const Enrolled> enrolled = enrolledOf(controller->phase());
    if (!enrolled) {
        m_gateDue.reset();
        if (!qobject_cast<WelcomePage*>(m_screen))
            setScreen(new WelcomePage(*m_container, controller));
        return;
    }
    if (const auto due = toAccept(enrolled->terms)) {
        // Compares pointers, not contents: the same due object keeps the gate, along with its
        // declined state, while another object gets a fresh gate even if its documents read the
        // same.
        if (!qobject_cast<TarvoTermsGate*>(m_screen) || m_gateDue != due) {
            m_gateDue = due;
            setScreen(new TarvoTermsGate(controller, due));
        }
        return;
    }
    m_gateDue.reset();
    if (!isCleared(enrolled->terms)) {
        if (!qobject_cast<TarvoConnecting*>(m_screen))
            setScreen(new TarvoConnecting);
        return;
    }
    // A standing shell takes the new phase in place, so the section the user is in is not rebuilt.
    if (auto* shell = qobject_cast<SectionsShell*>(m_screen)) {
        shell->setPhase(enrolled);
        return;
    }
    setScreen(new SectionsShell(*m_container, enrolled));
}

} // namespace tarvo::person

#pragma once

#include "person/tarvo_controller.h"
#include "core/container.h"
#include "person/tarvo_phase.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace tarvo::ui {
class SectionNavigator;
}

namespace tarvo::person {


// The home screen of person mode. It watches the person controller and shows the welcome page
// (not enrolled), the connecting screen (terms not known yet), the terms gate (documents due; a
// fresh gate for every new set of due documents), the sections shell (terms cleared), the error
// screen with "Try again" (the controller failed to start; trying again starts it again)
// or a spinner while the controller starts. Pages pushed over the whole window (the owner keys
// page, for one) go on its navigator.
class TarvoRoot : public QWidget {
    Q_OBJECT
public:
    // `container` holds the person app's configuration, vault and controller; it must outlive
    // the root.
    explicit TarvoRoot(Container& container, QWidget* parent = nullptr);
    ~TarvoRoot() override;

    TarvoController* controller() const { return m_controller; }
    // The screen shown now (under anything pushed on the navigator).
    QWidget* screen() const { return m_screen; }
    ui::SectionNavigator* navigator() const { return m_navigator; }
    // Starts the controller again after its start failed (the error screen's "Try again").
    void retry();

private:
    void watch();
    void showValue();
    void setScreen(QWidget* screen);

    Container* m_container;
    QPointer<TarvoController> m_controller;
    ui::SectionNavigator* m_navigator;
    QWidget* m_host;
    QPointer<QWidget> m_screen;
    std::shared_ptr<const TermsToAccept> m_gateDue;
};

} // namespace tarvo::person

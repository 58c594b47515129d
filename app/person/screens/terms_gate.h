#pragma once

#include "person/tarvo_controller.h"
#include "person/tarvo_phase.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tarvo::terms {
class TermsPage;
}
namespace tarvo::ui {
class AppButton;
}

namespace tarvo::person {


// Stands in front of the sections while documents are due: the terms page with the owner's or the
// person's intro, the due documents and the company terms for reference. Accepting asks the
// controller (its failure shows "Not connected to the head yet. …" at the bottom of the window);
// declining (or closing the page) shows "Not accepted" with "Read again" and "Leave the company".
class TarvoTermsGate : public QWidget {
    Q_OBJECT
public:
    TarvoTermsGate(TarvoController* controller, std::shared_ptr<const TermsToAccept> due, QWidget* parent = nullptr);

    const std::shared_ptr<const TermsToAccept>& due() const { return m_due; }
    bool isDeclined() const { return m_declined; }
    // Null once declined.
    terms::TermsPage* termsPage() const { return m_page; }
    // Null until declined.
    ui::AppButton* readAgainButton() const { return m_readAgain; }
    ui::AppButton* leaveButton() const { return m_leave; }

    // The intro for these documents: the owner's when the company terms are among them.
    static QString introFor(const TermsToAccept& due);

    void setDeclined(bool declined);

private:
    void build();
    [[nodiscard]] QCoro::Task<void> leaveCompany();

    QPointer<TarvoController> m_controller;
    std::shared_ptr<const TermsToAccept> m_due;
    bool m_declined = false;
    QWidget* m_content = nullptr;
    terms::TermsPage* m_page = nullptr;
    ui::AppButton* m_readAgain = nullptr;
    ui::AppButton* m_leave = nullptr;
};

// Runs the controller's leave from a screen: a failure shows at the bottom of the window of
// `context`; the controller's new phase shows the welcome page on success. True when it left.
[[nodiscard]] QCoro::Task<bool> leaveFrom(QPointer<QWidget> context, QPointer<TarvoController> controller);

} // namespace tarvo::person

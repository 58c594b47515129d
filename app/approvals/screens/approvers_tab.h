#pragma once

#include "approvals/approver_ask.h"
#include "approvals/screens/section.h"

#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarvo::ui {
class AppButton;
class AppField;
class AppText;
} // namespace tarvo::ui

namespace tarvo::approvals {

class CheckLine;

// The approvers tab (the owner's): the devices asking to become approvers ("approval.asks"), each
// with "Make approver" while this device holds an approval key, then the company's approvers as
// the lookup holds them.
QWidget* makeApproversTab(LookupScope& scope);

// Makes an asking device an approver: shows its name and the fingerprint of its key as this device
// works it out (to compare with the one on the asking device), the roles to give and whether it may
// appoint other approvers. "Save" builds the approval certificate, has this device's approval key
// sign it and sends "approval.certify"; the dialog closes when the head took it.
class CertifyDialog : public QWidget {
    Q_OBJECT
public:
    CertifyDialog(LookupScope& scope, ApproverAsk ask, ui::RouteCloser<bool> closer, QWidget* parent = nullptr);

    ui::AppText* fingerprintLine() const { return m_fingerprint; }
    ui::AppField* rolesField() const { return m_roles; }
    CheckLine* certifyLine() const { return m_certify; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }

    void save();

private:
    [[nodiscard]] static QCoro::Task<void> runSave(QPointer<CertifyDialog> self);

    LookupScope& m_scope;
    ApproverAsk m_ask;
    ui::RouteCloser<bool> m_closer;
    ui::AppText* m_fingerprint;
    ui::AppField* m_roles;
    CheckLine* m_certify;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

// Opens the certify dialog for the ask over the window of `context`; true when the device was made
// an approver.
[[nodiscard]] QCoro::Task<bool> showCertifyDialog(QWidget* context, LookupScope& scope, ApproverAsk ask);

} // namespace tarvo::approvals

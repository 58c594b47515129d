#pragma once

#include "catalog/catalog_records.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class AppText;
class SwitchRow;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::catalog {

// The name of a cashier role in the current language.
QString roleName(pos::CashierRole role);

// Makes a person a cashier (with a PIN) or changes a cashier's role, PIN and active state. The
// cashier works at the branch where the person works: the draft names no branch.
class CashierDialog : public ui::FormDialog {
    Q_OBJECT
public:
    CashierDialog(QList<AdminBranch> branches, std::optional<AdminCashier> row, std::optional<AdminPerson> person,
                  QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<CashierDraft> closer) { m_closer = std::move(closer); }
    // Checks the PIN; the draft when it passes.
    std::optional<CashierDraft> check();

    ui::AppText* nameText() const { return m_name; }
    ui::AppText* branchText() const { return m_branch; }
    ui::AppSelect<pos::CashierRole>* roleSelect() const { return m_role; }
    ui::AppField* pinField() const { return m_pin; }
    ui::AppText* pinNote() const { return m_note; }
    // Null for a new cashier.
    ui::SwitchRow* activeSwitch() const { return m_active; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }

private:
    void save();

    std::optional<AdminCashier> m_row;
    std::optional<QString> m_personId;
    pos::CashierRole m_roleValue;
    bool m_activeValue;
    std::optional<ui::RouteCloser<CashierDraft>> m_closer;
    ui::AppText* m_name;
    ui::AppText* m_branch;
    ui::AppSelect<pos::CashierRole>* m_role;
    ui::AppField* m_pin;
    ui::AppText* m_note;
    ui::SwitchRow* m_active = nullptr;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

[[nodiscard]] QCoro::Task<std::optional<CashierDraft>> showCashierDialog(QPointer<QWidget> context,
                                                                         QList<AdminBranch> branches,
                                                                         std::optional<AdminCashier> row,
                                                                         std::optional<AdminPerson> person);

} // namespace tarvo::catalog

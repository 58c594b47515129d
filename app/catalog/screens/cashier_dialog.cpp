/*
 * Lets the user make a person a cashier or edit an existing one, and gives the result back as a
 * draft without sending anything to the head. An existing row decides the mode: with it the dialog
 * edits, without it the person supplies the name, branch and id. Saving runs check(), which either
 * marks the PIN field and keeps the dialog open or builds the draft that closes it.
 * showCashierDialog() wraps this in a task that its caller awaits.
 */
#include "catalog/screens/cashier_dialog.h"

#include "catalog/catalog_strings.h"
#include "catalog/screens/dialog_overlay.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/switch_row.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <tuple>

namespace tarvo::catalog {

QString roleName(pos::CashierRole role)
{
    switch (role) {
    case pos::CashierRole::cashier:
        return tCatalog(QStringLiteral("role.cashier"));
    case pos::CashierRole::senior:
        return tCatalog(QStringLiteral("role.senior"));
    case pos::CashierRole::manager:
        return tCatalog(QStringLiteral("role.manager"));
    case pos::CashierRole::admin:
        return tCatalog(QStringLiteral("role.admin"));
    }
    // Reached only by a value outside the four listed roles, which gives an empty name.
    return {};
}

namespace {

// An id that is not in the list is shown as it is, so the line is not blank for an unknown branch.
// No id gives an empty text.
QString branchNameOf(const QList<AdminBranch>& branches, const std::optional<QString>& id)
{
    if (!id)
        return {};
    for (const AdminBranch& branch : branches) {
        if (branch.id == *id)
            return branch.name;
    }
    return *id;
}

} // namespace

// The title is chosen while `row` still holds its value; it is then moved into m_row, which the
// body must read instead. A new cashier starts with the plain cashier role and active.
CashierDialog::CashierDialog(QList<AdminBranch> branches, std::optional<AdminCashier> row,
                             std::optional<AdminPerson> person, QWidget* parent)
    : ui::FormDialog(tCatalog(row ? QStringLiteral("cashier.editTitle") : QStringLiteral("cashier.newTitle")), parent),
      m_row(std::move(row)), m_roleValue(m_row ? m_row->role : pos::CashierRole::cashier),
      m_activeValue(m_row ? m_row->active : true)
{
    setObjectName(QStringLiteral("cashier-dialog"));
    setPreferredWidth(420);
    // The person's id matters only for a new cashier. When both are given the row wins, here and
    // for the name and branch below.
    if (!m_row && person)
        m_personId = person->id;
    const QString name = m_row ? m_row->name : (person ? person->name : QString());
    const std::optional<QString> branchId =
        m_row ? std::optional<QString>(m_row->branchId) : (person ? person->branchId : std::nullopt);

    m_name = new ui::AppText(name, ui::textStyles().titleSmall, &theme::ColorTokens::foreground);
    m_name->setObjectName(QStringLiteral("cashier-name"));
    m_name->setWrap(true);
    m_branch = new ui::AppText(branchNameOf(branches, branchId), ui::textStyles().bodyMedium,
                               &theme::ColorTokens::mutedForeground);
    m_branch->setObjectName(QStringLiteral("cashier-branch"));
    m_branch->setWrap(true);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    who->addWidget(m_name);
    who->addWidget(m_branch);
    body()->addLayout(who);

    m_role = new ui::AppSelect<pos::CashierRole>(tCatalog(QStringLiteral("cashier.role")), QString(),
                                                 [](const pos::CashierRole& role) { return roleName(role); });
    m_role->setObjectName(QStringLiteral("cashier-role"));
    m_role->setOptions({pos::CashierRole::cashier, pos::CashierRole::senior, pos::CashierRole::manager,
                        pos::CashierRole::admin});
    m_role->setValue(m_roleValue);
    m_role->setOnChanged([this](const pos::CashierRole& role) { m_roleValue = role; });
    body()->addWidget(m_role);

    m_pin = new ui::AppField(tCatalog(m_row ? QStringLiteral("cashier.newPin") : QStringLiteral("cashier.pin")));
    m_pin->setObjectName(QStringLiteral("cashier-pin"));
    m_pin->setKeyboardType(ui::AppKeyboardType::number);
    m_pin->setObscure(true);
    // Limits typing to at most eight digits. The lower bound is zero so that the field can be
    // empty or half typed; the full PIN rule is applied in check().
    m_pin->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), m_pin));
    body()->addWidget(m_pin);
    m_note = new ui::AppText(tCatalog(m_row ? QStringLiteral("cashier.keepPin") : QStringLiteral("cashier.pinNote")),
                             ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_note->setObjectName(QStringLiteral("cashier-pin-note"));
    m_note->setWrap(true);
    m_note->setMaxLines(2);
    body()->addWidget(m_note);

    // Only an existing cashier gets the switch, so m_active stays null for a new one and check()
    // has to test it.
    if (m_row) {
        m_active = new ui::SwitchRow(tCatalog(QStringLiteral("cashier.active")), QString(), m_activeValue);
        m_active->setObjectName(QStringLiteral("cashier-active"));
        connect(m_active, &ui::SwitchRow::toggled, this, [this](bool on) { m_activeValue = on; });
        body()->addWidget(m_active);
    }

    std::tie(m_cancel, m_save) = addCancelAndSave(
        this, QStringLiteral("cashier"),
        [this] {
            // m_closer is tested at the moment of the click because the dialog can exist without
            // one.
            if (m_closer)
                m_closer->dismiss();
        },
        [this] { save(); });
    connect(m_pin, &ui::AppField::submitted, this, &CashierDialog::save);
}

std::optional<CashierDraft> CashierDialog::check()
{
    const QString pin = m_pin->text().trimmed();
    // An empty field means "keep the PIN" only when editing. With a row, "" passes and the draft
    // carries no PIN; without a row, "" goes to the PIN check like any other entry, as does "12"
    // in both modes.
    const bool keep = pin.isEmpty() && m_row;
    if (!keep && !CashierDraft::isPin(pin)) {
        m_pin->setErrorText(tCatalog(QStringLiteral("cashier.badPin")));
        return std::nullopt;
    }
    // Removes the message left by an earlier failed attempt.
    m_pin->setErrorText(QString());
    CashierDraft draft;
    // The draft gets one identity: the cashier's own id when editing, else the id of the person
    // who becomes a cashier.
    if (m_row)
        draft.id = m_row->id;
    else
        draft.personId = m_personId;
    // If the select reports no value, the role last chosen, or the starting one, is used.
    draft.role = m_role->value().value_or(m_roleValue);
    draft.active = m_active ? m_active->isChecked() : true;
    // Leaving the PIN unset is what tells an unchanged PIN from a new one.
    if (!pin.isEmpty())
        draft.pin = pin;
    return draft;
}

// Serves both the save button and submitting the PIN field, so both pass the same check.
void CashierDialog::save()
{
    const std::optional<CashierDraft> draft = check();
    if (draft && m_closer)
        m_closer->close(*draft);
}

QCoro::Task<std::optional<CashierDraft>> showCashierDialog(QPointer<QWidget> context, QList<AdminBranch> branches,
                                                           std::optional<AdminCashier> row,
                                                           std::optional<AdminPerson> person)
{
    // The type given here must match what save() passes to close(), a CashierDraft.
    auto showing = showCatalogDialog<CashierDraft>(
        context, new CashierDialog(std::move(branches), std::move(row), std::move(person)), 460,
        QStringLiteral("cashier-route"));
    co_return co_await std::move(showing);
}

} // namespace tarvo::catalog

#include "moc_cashier_dialog.cpp"

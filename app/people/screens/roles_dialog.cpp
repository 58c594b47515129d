/*
 * Edits a person's roles through one box for admin, one per branch for its manager and a text
 * field for others, then sends the complete list in one command. Ticks act at once on m_roles, a
 * working copy, while typed text stays in its field until chosen() joins the two. Nothing is sent
 * before save(), so cancelling leaves the person's roles as they were. showRolesDialog supplies
 * the closer that ends the dialog.
 */
#include "people/screens/roles_dialog.h"

#include "people/people_reads.h"
#include "people/people_strings.h"
#include "people/roles.h"
#include "people/screens/guarded_commands.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include "core/async.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace tarvo::people {

// The title reads person.name before person is moved, as the base class is initialised first.
// m_roles copies from m_person, so m_person must be declared ahead of it.
RolesDialog::RolesDialog(std::shared_ptr<PeopleBackend> backend, Person person, Branches branches, QWidget* parent)
    : ui::FormDialog(tPeople(QStringLiteral("roles.title"), {person.name}), parent), m_backend(std::move(backend)),
      m_person(std::move(person)), m_roles(m_person.roles)
{
    setObjectName(QStringLiteral("roles-dialog"));
    setPreferredWidth(440);
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(4);
    m_admin = addBox(tPeople(QStringLiteral("role.admin")), kAdminRole);
    m_admin->setObjectName(QStringLiteral("roles-admin"));
    boxes->addWidget(m_admin);
    for (const Branch& branch : branches) {
        QCheckBox* box = addBox(tPeople(QStringLiteral("role.manager"), {branch.name}), managerRole(branch.id));
        box->setObjectName(QStringLiteral("roles-manager"));
        m_managers.append(box);
        boxes->addWidget(box);
    }
    body()->addLayout(boxes);

    auto* others = new QVBoxLayout;
    others->setSpacing(4);
    m_others = new ui::AppField(tPeople(QStringLiteral("roles.others")));
    m_others->setObjectName(QStringLiteral("roles-others"));
    m_others->setText(otherRolesText(m_person.roles));
    others->addWidget(m_others);
    auto* help = new ui::AppText(tPeople(QStringLiteral("roles.othersHelp")), ui::textStyles().bodySmall,
                                 &theme::ColorTokens::mutedForeground);
    help->setObjectName(QStringLiteral("roles-others-help"));
    help->setWrap(true);
    others->addWidget(help);
    body()->addLayout(others);

    auto* note = new ui::AppText(tPeople(QStringLiteral("roles.note")), ui::textStyles().bodySmall,
                                 &theme::ColorTokens::mutedForeground);
    note->setObjectName(QStringLiteral("roles-note"));
    note->setWrap(true);
    body()->addWidget(note);

    m_cancel = addAction(tPeople(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("roles-cancel"));
    m_save = addAction(tPeople(QStringLiteral("common.save")), ui::AppButtonVariant::primary);
    m_save->setObjectName(QStringLiteral("roles-save"));
    connect(m_cancel, &ui::AppButton::clicked, this, &RolesDialog::cancel);
    connect(m_save, &ui::AppButton::clicked, this, &RolesDialog::save);
    connect(m_others, &ui::AppField::submitted, this, &RolesDialog::save);
}

QCheckBox* RolesDialog::addBox(const QString& label, const QString& role)
{
    auto* box = new QCheckBox(label);
    // Kept as a property so managerBox can find a box by its role and not by its translated label.
    box->setProperty("role", role);
    // Set before the connection below, so the starting tick does not run the handler.
    box->setChecked(m_roles.contains(role));
    connect(box, &QCheckBox::toggled, this, [this, role](bool ticked) {
        // The test keeps a role from being added twice. Unticking and ticking again moves it to
        // the end: "a, b" becomes "b", then "b, a".
        if (ticked && !m_roles.contains(role))
            m_roles.append(role);
        else if (!ticked)
            m_roles.removeAll(role);
    });
    return box;
}

// Null for a branch that was not in the list the dialog was built with.
QCheckBox* RolesDialog::managerBox(const QString& branchId) const
{
    for (QCheckBox* box : m_managers) {
        if (box->property("role").toString() == managerRole(branchId))
            return box;
    }
    return nullptr;
}

QStringList RolesDialog::chosen() const
{
    return chosenRoles(m_roles, m_others->text());
}

void RolesDialog::save()
{
    QStringList roles = chosen();
    // An explicit array, so a person left without roles is sent as an empty list and not as null.
    Json list = Json::array();
    for (const QString& role : roles)
        list.push_back(role);
    Json args{{"id", m_person.id}, {"roles", std::move(list)}};
    fireAndForget(sendFromDialog(this, m_closer, m_backend, QStringLiteral("people.setRoles"), std::move(args)),
                  QStringLiteral("Set roles"));
}

void RolesDialog::cancel()
{
    // Does nothing until showRolesDialog's callback has set the closer.
    if (m_closer)
        m_closer->dismiss();
}

QCoro::Task<bool> showRolesDialog(QPointer<QWidget> context, std::shared_ptr<PeopleBackend> backend, Person person,
                                  Branches branches)
{
    auto* dialog = new RolesDialog(std::move(backend), std::move(person), std::move(branches));
    return ui::FormDialog::showOver(
        std::move(context), dialog, [dialog](ui::RouteCloser<bool> closer) { dialog->setCloser(std::move(closer)); },
        ui::FormDialog::overlayOptions(480, QStringLiteral("roles-dialog-route")));
}

} // namespace tarvo::people

#include "moc_roles_dialog.cpp"

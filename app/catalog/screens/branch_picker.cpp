/*
 * Chooses which branch a page shows and lets the user switch it. The picker builds either a label
 * or a drop-down once, in its constructor, and exactly one of the two pointers is set from then
 * on. A user's choice goes out as a branch id through chosen(), and the page reports the branch to
 * display back through setShown().
 */
#include "catalog/screens/branch_picker.h"

#include "catalog/catalog_strings.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace tarvo::catalog {

std::optional<AdminBranch> pickBranch(const QList<AdminBranch>& branches, const std::optional<QString>& id)
{
    if (id) {
        for (const AdminBranch& branch : branches) {
            if (branch.id == *id)
                return branch;
        }
    }
    if (branches.isEmpty())
        return std::nullopt;
    return branches.first();
}

BranchPicker::BranchPicker(QList<AdminBranch> branches, QWidget* parent)
    : QWidget(parent), m_branches(std::move(branches))
{
    setObjectName(QStringLiteral("branch-picker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    // An empty list also ends here, as a label without text.
    if (m_branches.size() < 2) {
        m_name = new ui::AppText(m_branches.isEmpty() ? QString() : m_branches.first().name, ui::textStyles().titleSmall,
                                 &theme::ColorTokens::mutedForeground);
        m_name->setObjectName(QStringLiteral("branch-picker-name"));
        row->addWidget(m_name);
        return;
    }
    m_dropDown = new QComboBox;
    m_dropDown->setObjectName(QStringLiteral("branch-picker-select"));
    m_dropDown->setAccessibleName(tCatalog(QStringLiteral("catalog.branch")));
    m_dropDown->setFrame(false);
    // The id travels as item data, so setShown() can find a branch even when two share a name.
    for (const AdminBranch& branch : std::as_const(m_branches))
        m_dropDown->addItem(branch.name, branch.id);
    m_dropDown->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(m_dropDown);
    // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so setShown()
    // does not set off chosen() again.
    connect(m_dropDown, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_branches.size())
            Q_EMIT chosen(m_branches[index].id);
    });
}

void BranchPicker::setShown(const AdminBranch& branch)
{
    if (m_name) {
        m_name->setText(branch.name);
        return;
    }
    const int index = m_dropDown->findData(branch.id);
    if (index >= 0 && index != m_dropDown->currentIndex())
        m_dropDown->setCurrentIndex(index);
}

} // namespace tarvo::catalog

#include "moc_branch_picker.cpp"

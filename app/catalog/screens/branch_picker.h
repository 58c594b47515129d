#pragma once

#include "catalog/catalog_records.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;

namespace tarvo::ui {
class AppText;
}

namespace tarvo::catalog {

// The branch with this id; the first branch when none has it (or no id is given). None only for an
// empty list.
std::optional<AdminBranch> pickBranch(const QList<AdminBranch>& branches, const std::optional<QString>& id);

// The branch shown by a catalogue or sales page, at the end of its title bar: the name alone for a
// company with one branch, else a drop-down of every branch by name.
class BranchPicker : public QWidget {
    Q_OBJECT
public:
    BranchPicker(QList<AdminBranch> branches, QWidget* parent = nullptr);

    void setShown(const AdminBranch& branch);
    // Null with fewer than two branches.
    QComboBox* dropDown() const { return m_dropDown; }
    ui::AppText* nameText() const { return m_name; }

Q_SIGNALS:
    void chosen(const QString& branchId);

private:
    QList<AdminBranch> m_branches;
    QComboBox* m_dropDown = nullptr;
    ui::AppText* m_name = nullptr;
};

} // namespace tarvo::catalog

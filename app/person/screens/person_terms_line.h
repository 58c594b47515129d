#pragma once

#include "core/json.h"
#include "head_link/shell_link.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo::ui {
class ListTile;
}

namespace tarvo::person {

// The row under a person in the owner's people list: whether that person has accepted the current
// person terms ("terms.people", asked once when the row is first shown). Shows nothing while the
// call runs, when it fails, and for an answer it cannot read.
class PersonTermsLine : public QWidget {
    Q_OBJECT
public:
    PersonTermsLine(std::shared_ptr<head_link::ShellLink> link, QString person, QWidget* parent = nullptr);

    // The row's text for an answer of "terms.people"; none when the answer cannot be read.
    struct Text {
        QString text;
        bool accepted = false;
    };
    static std::optional<Text> textOf(const Json& answer, const QString& person);

    // Empty while nothing shows.
    QString text() const;
    bool isAccepted() const { return m_accepted; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QCoro::Task<void> load();

    std::shared_ptr<head_link::ShellLink> m_link;
    QString m_person;
    bool m_asked = false;
    bool m_accepted = false;
    ui::ListTile* m_tile;
};

} // namespace tarvo::person

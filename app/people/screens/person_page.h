#pragma once

#include "people/enrol_links.h"
#include "people/people_backend.h"
#include "people/person.h"
#include "people/screens/person_tiles.h"
#include "ui/watched.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppIconButton;
class AppText;
class KeyedColumn;
class ListTile;
} // namespace tarvo::ui

namespace tarvo::people {

// A person's page once it has loaded: the title bar with their name and the edit button, then
// their branch, contact data, roles, the extra tiles, their phones and the actions on them. A
// newer answer is shown in place (rows are updated, phones followed by their device id), so the
// scroll position and focus stay.
class PersonContent : public ui::WatchedContent<PersonRecord> {
    Q_OBJECT
public:
    PersonContent(bool canManage, PersonTiles tiles, QWidget* parent = nullptr);

    // The widest the page's column grows.
    static constexpr int kColumnWidth = 720;
    void showValue(const PersonRecord& record) override;

    const std::optional<PersonRecord>& record() const { return m_record; }
    ui::AppBar* appBar() const { return m_bar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ui::ListTile* leftRow() const { return m_left; }
    ui::ListTile* branchRow() const { return m_branch; }
    ui::ListTile* phoneRow() const { return m_phone; }
    ui::ListTile* mailRow() const { return m_mail; }
    ui::ListTile* rolesRow() const { return m_roles; }
    ui::AppButton* changeRolesButton() const { return m_changeRoles; }
    ui::ListTile* rolesNote() const { return m_note; }
    ui::ListTile* noPhonesRow() const { return m_noPhones; }
    // The row of a phone, by its device id; null when it is not shown.
    ui::ListTile* phoneRowOf(const QString& device) const;
    ui::AppButton* revokeButtonOf(const QString& device) const;
    QList<ui::ListTile*> phoneRows() const;
    QWidget* tilesBox() const { return m_tilesBox; }
    ui::AppButton* enrolButton() const { return m_enrol; }
    ui::AppButton* deactivateButton() const { return m_deactivate; }

Q_SIGNALS:
    void editRequested();
    void changeRolesRequested();
    void revokeRequested(const QString& device);
    void enrolRequested();
    void deactivateRequested();
    void backRequested();

private:
    void showPhones(const QList<PhoneEntry>& phones);
    void showTiles(const Person& person);

    bool m_canManage;
    PersonTiles m_tiles;
    std::optional<PersonRecord> m_record;
    ui::AppBar* m_bar;
    ui::AppIconButton* m_edit;
    QScrollArea* m_scroll;
    ui::ListTile* m_left;
    ui::ListTile* m_branch;
    ui::ListTile* m_phone;
    ui::ListTile* m_mail;
    ui::ListTile* m_roles;
    ui::AppButton* m_changeRoles;
    ui::ListTile* m_note;
    QWidget* m_tilesBox;
    QVBoxLayout* m_tilesColumn;
    std::optional<Person> m_tilesFor;
    ui::ListTile* m_noPhones;
    ui::KeyedColumn* m_phones;
    QWidget* m_actions;
    ui::AppButton* m_enrol;
    ui::AppButton* m_deactivate;
};

// A person's page: the person, their phones and the actions on them, read through the people
// port and loaded again on every change of "people". Every command runs through the people guard.
class PersonPage : public QWidget {
    Q_OBJECT
public:
    PersonPage(std::shared_ptr<PeopleBackend> backend, QString id, PersonTiles tiles, EnrolLinks links = {},
               QWidget* parent = nullptr);

    const QString& personId() const { return m_id; }
    ui::Watched<PersonRecord>* view() const { return m_view; }
    // Null until the first answer has come.
    PersonContent* content() const;

    void edit();
    void changeRoles();
    void revoke(const QString& device);
    void enrol();
    void deactivate();

private:
    [[nodiscard]] static QCoro::Task<void> runEnrol(QPointer<PersonPage> self, std::shared_ptr<PeopleBackend> backend,
                                                    QString id, QString name, EnrolLinks links);
    [[nodiscard]] static QCoro::Task<void> runDeactivate(QPointer<PersonPage> self,
                                                         std::shared_ptr<PeopleBackend> backend, QString id,
                                                         QString name);

    std::shared_ptr<PeopleBackend> m_backend;
    QString m_id;
    EnrolLinks m_links;
    ui::Watched<PersonRecord>* m_view;
};

} // namespace tarvo::people

#pragma once

#include "people/enrol_links.h"
#include "people/people_backend.h"
#include "people/person.h"
#include "people/screens/person_tiles.h"
#include "ui/watched.h"

#include "core/container.h"

#include <QWidget>

#include <memory>

namespace tarvo::ui {
class AppBar;
class ExtendedFab;
class TileListView;
} // namespace tarvo::ui

namespace tarvo::people {

// The list of the company's people: one row per person (avatar, name, and whether they still
// work here, their branch and their roles); an active person's row opens their page on top.
class PeopleListContent : public ui::WatchedContent<BranchDirectory> {
    Q_OBJECT
public:
    explicit PeopleListContent(QWidget* parent = nullptr);
    void showValue(const BranchDirectory& directory) override;
    ui::TileListView* list() const { return m_list; }

    // The subtitle of a person's row: not working here any more, the branch, the roles.
    static QString subtitleOf(const Person& person, const Branches& branches);

    // Room left below the last row for the floating button.
    static constexpr int kBottomGap = 88;

Q_SIGNALS:
    void personChosen(const QString& id);

private:
    ui::TileListView* m_list;
};

// The People section's page: the company's people, and a floating button that adds a person.
// It reads its port and the enrolment dialog's addresses from the container when it is built and
// hands them to every screen it opens.
class PeoplePage : public QWidget {
    Q_OBJECT
public:
    PeoplePage(Container& container, PersonTiles tiles, QWidget* parent = nullptr);

    ui::Watched<BranchDirectory>* view() const { return m_view; }
    ui::ExtendedFab* addButton() const { return m_add; }
    ui::AppBar* appBar() const { return m_bar; }
    // Null until the first answer has come.
    PeopleListContent* content() const;

    // Shows a person's page over this one (in the section's navigator).
    void openPerson(const QString& id);
    // Opens the person form for a new person.
    void addPerson();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    std::shared_ptr<PeopleBackend> m_backend;
    PersonTiles m_tiles;
    EnrolLinks m_links;
    ui::AppBar* m_bar;
    ui::Watched<BranchDirectory>* m_view;
    ui::ExtendedFab* m_add;
};

} // namespace tarvo::people

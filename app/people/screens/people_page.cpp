/*
 * The page watches the directory read from the backend and shows it as a keyed list, with an add
 * button floating above it. A row's key is the person's id: activating the row emits that id from
 * the list content, and the page pushes a person page for it onto the section's navigator.
 * Backend, tiles and links are taken once in the page's constructor and passed on from there, so
 * the container is not kept.
 */
#include "people/screens/people_page.h"
#include "people/people_log.h"
#include "people/screens/person_feature.h"
#include "person_ui/feature_policies.h"

#include "people/people_reads.h"
#include "people/people_strings.h"
#include "people/roles.h"
#include "people/screens/person_form.h"
#include "people/screens/person_page.h"
#include "ui/app_bar.h"
#include "ui/extended_fab.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"

#include "core/async.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::people {

PeopleListContent::PeopleListContent(QWidget* parent) : ui::WatchedContent<BranchDirectory>(parent)
{
    setObjectName(QStringLiteral("people-list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_list = new ui::TileListView;
    m_list->setObjectName(QStringLiteral("people-rows"));
    m_list->setAccessibleName(tPeople(QStringLiteral("people.title")));
    // The add button covers the bottom corner of the list, so the last row needs this space to
    // scroll clear of it.
    m_list->setTrailingSpace(kBottomGap);
    column->addWidget(m_list);
    connect(m_list, &ui::TileListView::rowActivated, this,
            [this](const QString& key, int) { Q_EMIT personChosen(key); });
}

QString PeopleListContent::subtitleOf(const Person& person, const Branches& branches)
{
    // The parts keep a fixed order, and empty ones are dropped before joining: someone who has
    // left, has no known branch and holds the role "Driver" shows the left-the-company text, then
    // " · Driver".
    QStringList parts;
    if (!person.active)
        parts.append(tPeople(QStringLiteral("people.gone")));
    parts.append(branchName(branches, person.branch).value_or(QString()));
    parts.append(describeRoles(person.roles, branches));
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

void PeopleListContent::showValue(const BranchDirectory& directory)
{
    QList<ui::KeyedRow> rows;
    for (const Person& person : directory.people) {
        ui::KeyedRow row = ui::tileRow(person.id, person.name, subtitleOf(person, directory.branches), person.active);
        row.data.insert(ui::TileAvatarRole, person.name);
        rows.append(std::move(row));
    }
    // An empty directory still yields one row, a note, so the list is not left blank.
    if (rows.isEmpty())
        rows.append(ui::noteRow(QStringLiteral("\u0001empty"), tPeople(QStringLiteral("people.none"))));
    m_list->showRows(std::move(rows));
}

namespace {
// A free coroutine holding a QPointer instead of the page's this, so a page destroyed before the
// body runs ends it quietly. The nullopt tells the form that there is no existing person to edit.
QCoro::Task<void> runAdd(QPointer<QWidget> page, std::shared_ptr<PeopleBackend> backend)
{
    if (!page)
        co_return;
    auto showing = showPersonForm(page, std::move(backend), std::nullopt);
    co_await std::move(showing);
}
} // namespace

PeoplePage::PeoplePage(Container& container, PersonTiles tiles, QWidget* parent)
    : QWidget(parent), m_backend(container.readShared(peopleBackendProvider)), m_tiles(std::move(tiles)),
      m_links(*container.readShared(enrolLinksProvider))
{
    setObjectName(QStringLiteral("people-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tPeople(QStringLiteral("people.title")));
    column->addWidget(m_bar);

    std::shared_ptr<PeopleBackend> backend = m_backend;
    m_view = new ui::Watched<BranchDirectory>(
        person_ui::headPolicy(peopleFailures), [backend] { return readDirectory(backend); }, m_backend->changes(),
        [this](std::function<void()>) {
            auto* content = new PeopleListContent;
            // Connected inside the factory, so whichever content widget the view builds has its
            // row choices reach this page.
            connect(content, &PeopleListContent::personChosen, this, &PeoplePage::openPerson);
            return content;
        });
    m_view->setObjectName(QStringLiteral("people-view"));
    column->addWidget(m_view, 1);

    // The button is a direct child of the page and in no layout, which lets it overlap the list;
    // placeButton has to position it here and again on every resize.
    m_add = new ui::ExtendedFab(QStringLiteral("person_add"), tPeople(QStringLiteral("people.add")), this);
    m_add->setObjectName(QStringLiteral("people-add"));
    connect(m_add, &ui::ExtendedFab::clicked, this, &PeoplePage::addPerson);
    placeButton();
}

PeopleListContent* PeoplePage::content() const
{
    return static_cast<PeopleListContent*>(m_view->content());
}

void PeoplePage::openPerson(const QString& id)
{
    // Outside a section navigator there is nowhere to push the page, so the call does nothing.
    auto* navigator = ui::SectionNavigator::of(this);
    if (!navigator)
        return;
    navigator->push(new PersonPage(m_backend, id, m_tiles, m_links));
}

void PeoplePage::addPerson()
{
    fireAndForget(runAdd(QPointer<QWidget>(this), m_backend), QStringLiteral("Add person"));
}

void PeoplePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void PeoplePage::placeButton()
{
    // The button keeps its hinted size and sits one margin in from the right and bottom edges: on
    // a page 400 wide, with a hint 120 wide and a margin of 16, its left edge is at 264. Raising
    // it keeps it above the list.
    const QSize size = m_add->sizeHint();
    m_add->setGeometry(width() - ui::ExtendedFab::kMargin - size.width(),
                       height() - ui::ExtendedFab::kMargin - size.height(), size.width(), size.height());
    m_add->raise();
}

} // namespace tarvo::people

#include "moc_people_page.cpp"

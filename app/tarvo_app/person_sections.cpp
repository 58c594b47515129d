#include "tarvo_app/person_sections.h"

#include "people/people_strings.h"
#include "people/people_via_head.h"
#include "people/screens/me_page.h"
#include "people/screens/people_page.h"
#include "person/screens/person_terms_line.h"

#include <QObject>

#include <memory>

namespace tarvo::app {

namespace {

// Keeps a section's dependency scope as long as its page.
class ScopeKeeper : public QObject {
public:
    ScopeKeeper(std::unique_ptr<Container> scope, QObject* page) : QObject(page), m_scope(std::move(scope)) {}

private:
    std::unique_ptr<Container> m_scope;
};

// A child of the app's scope in which the people port is the device's link.
std::unique_ptr<Container> peopleScope(const person::SectionContext& context, bool canManage)
{
    std::shared_ptr<people::PeopleBackend> port = std::make_shared<people::PeopleViaHead>(context.link, canManage);
    std::vector<Override> overrides{people::peopleBackendProvider.overrideWithValue(std::move(port))};
    return context.container ? context.container->child(std::move(overrides))
                             : std::make_unique<Container>(std::move(overrides));
}

QWidget* peoplePage(const person::SectionContext& context)
{
    const bool owner = context.certificate.role == sync::DeviceRole::Owner;
    auto scope = peopleScope(context, owner);
    // The extra tiles of each person's page, in their order. The cashier tile comes first; it
    // belongs to the catalogue, which is not part of this program yet.
    people::PersonTiles tiles;
    if (owner) {
        std::shared_ptr<head_link::ShellLink> link = context.link;
        tiles.append([link](const people::Person& shown) { return new person::PersonTermsLine(link, shown.id); });
    }
    auto* page = new people::PeoplePage(*scope, tiles);
    new ScopeKeeper(std::move(scope), page);
    return page;
}

QWidget* mePage(const person::SectionContext& context)
{
    auto scope = peopleScope(context, false);
    auto* page = new people::MePage(*scope, context.certificate.device);
    new ScopeKeeper(std::move(scope), page);
    return page;
}

// A section of the people area, shown when the head serves "people".
person::TarvoSection peopleAreaSection(QString id, const QString& labelKey, QString icon,
                                       person::SectionVisibility canSee, person::SectionPageFactory builder)
{
    person::TarvoSection section;
    section.id = std::move(id);
    section.label = people::tPeople(labelKey);
    section.icon = std::move(icon);
    section.canSee = std::move(canSee);
    section.builder = std::move(builder);
    section.feature = QStringLiteral("people");
    return section;
}

} // namespace

person::TarvoSection peopleSection()
{
    return peopleAreaSection(QStringLiteral("people"), QStringLiteral("section.people"), QStringLiteral("people_outline"),
                             person::managesCompany, peoplePage);
}

person::TarvoSection meSection()
{
    return peopleAreaSection(QStringLiteral("me"), QStringLiteral("section.me"), QStringLiteral("person_outline"),
                             person::everyone, mePage);
}

QList<person::TarvoSection> personSections()
{
    // Attendance, news, leave, claims, the catalogue and sales come before these as their
    // packages arrive.
    return {peopleSection(), meSection()};
}

} // namespace tarvo::app

/*
 * Builds the people and me sections, which share one head topic and differ in who may manage:
 * people passes ownerOnly to bindPeople, me passes nobody. Each section's callback binds its
 * backends into the scope first and then makes the page over the scope's container. The download
 * address and the extra tiles go to the people page alone.
 */
#include "tarvo_app/people_sections.h"

#include "people/people_backend.h"
#include "people/people_strings.h"
#include "people/screens/me_page.h"
#include "people/screens/people_page.h"
#include "person/screens/person_terms_line.h"
#include "tarvo_app/catalog_sections.h"
#include "tarvo_app/person_sections.h"

#include <QSettings>

namespace tarvo::app {

namespace {

const QString kPeopleTopic = QStringLiteral("people");

// Binds the people port to the section's link, managing by `manage`.
void bindPeople(SectionScope& scope, ManageRule manage)
{
    scope.bind(people::peopleBackendProvider, scope.viaHead<people::PeopleBackend>(kPeopleTopic, manage));
}

// The extra tiles of each person's page, in their order: the cashier tile over the link's
// catalogue, then, on the owner's device, whether the person accepted the terms.
people::PersonTiles personTiles(const SectionScope& scope)
{
    people::PersonTiles tiles{cashierTile(scope.link())};
    // Decided once, when the page is made: a certificate that fails this check leaves the cashier
    // tile alone.
    if (ownerOnly(scope.certificate())) {
        std::shared_ptr<head_link::ShellLink> link = scope.link();
        // The tile maker holds its own shared_ptr, so the link stays alive even if the scope is
        // gone by the time a person is shown.
        tiles.append([link](const people::Person& shown) { return new person::PersonTermsLine(link, shown.id); });
    }
    return tiles;
}

} // namespace

people::EnrolLinks enrolLinksFrom(const QSettings& settings)
{
    people::EnrolLinks links;
    const QUrl named(settings.value(QStringLiteral("links/download")).toString().trimmed(), QUrl::StrictMode);
    // An unset setting gives an empty address, which fails here and leaves the default page in
    // place. So does a bare host name without a scheme, because QUrl reads it as a path and host()
    // stays empty.
    if (named.isValid() && !named.host().isEmpty() &&
        (named.scheme() == QLatin1String("https") || named.scheme() == QLatin1String("http")))
        links.downloadPage = named;
    return links;
}

person::TarvoSection peopleSection()
{
    return featureSection({QStringLiteral("people"), people::tPeople(QStringLiteral("section.people")),
                           QStringLiteral("people_outline"), kPeopleTopic, person::managesCompany},
                          [](SectionScope& scope) -> QWidget* {
                              bindPeople(scope, ownerOnly);
                              scope.bind(people::enrolLinksProvider,
                                         std::make_shared<people::EnrolLinks>(enrolLinksFrom(QSettings())));
                              return new people::PeoplePage(scope.container(), personTiles(scope));
                          });
}

person::TarvoSection meSection()
{
    return featureSection({QStringLiteral("me"), people::tPeople(QStringLiteral("section.me")),
                           QStringLiteral("person_outline"), kPeopleTopic},
                          [](SectionScope& scope) -> QWidget* {
                              bindPeople(scope, nobody);
                              return new people::MePage(scope.container(), scope.certificate().device);
                          });
}

} // namespace tarvo::app

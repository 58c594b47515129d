/*
 * Describes the people and me sections to the host, each with a page factory that runs on a
 * FeatureScope. A factory first binds the providers its page depends on and only then constructs
 * the page, because the page's constructor reads them from the container. The failure rules that
 * the screens' policies are built from are defined here too.
 */
#include "people/screens/person_feature.h"

#include "people/people_backend.h"
#include "people/people_log.h"
#include "people/people_strings.h"
#include "people/screens/me_page.h"
#include "people/screens/people_page.h"
#include "people/screens/person_tiles.h"
#include "person_ui/person_ui_strings.h"

#include <QSettings>
#include <QUrl>

namespace tarvo::people {

namespace {

// A refusal for want of rights says so; a lost session says the head is out of reach.
QString refusalOf(const ui::ActionFailure& failure)
{
    // Codes other than these two keep the failure's own message unchanged.
    if (failure.code == QLatin1String("forbidden"))
        return person_ui::tPersonUi(QStringLiteral("guard.forbidden"), {failure.message});
    if (failure.code == QLatin1String("closed"))
        return person_ui::tPersonUi(QStringLiteral("view.unreachable"));
    return failure.message;
}

const QString kPeopleTopic = QStringLiteral("people");

// The tiles the host makes for this section's link and certificate.
PersonTiles tilesOf(person_ui::FeatureScope& scope)
{
    // The provider's default maker has no make function, so a host that supplies none gets empty
    // tiles instead of a call to an empty std::function.
    const PersonTileMaker& maker = scope.container().read(personTileMakerProvider);
    return maker.make ? maker.make(scope.context()) : PersonTiles();
}

} // namespace

const person_ui::HeadFailureRules peopleFailures{
    .feature = QStringLiteral("people"),
    .log = lcPeople,
    .refusal = refusalOf,
};

const Provider<PersonTileMaker> personTileMakerProvider(QStringLiteral("personTileMaker"),
                                                       [](Container&) { return std::make_shared<PersonTileMaker>(); });

EnrolLinks enrolLinksFrom(const QSettings& settings)
{
    EnrolLinks links;
    // Surrounding spaces are trimmed before strict parsing. A missing setting, a bare word without
    // a host or a scheme such as ftp fails the test below, and downloadPage then keeps its
    // default.
    const QUrl named(settings.value(QStringLiteral("links/download")).toString().trimmed(), QUrl::StrictMode);
    if (named.isValid() && !named.host().isEmpty() &&
        (named.scheme() == QLatin1String("https") || named.scheme() == QLatin1String("http")))
        links.downloadPage = named;
    return links;
}

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection people{QStringLiteral("people"), tPeople(QStringLiteral("section.people")),
                                     QStringLiteral("people_outline"), kPeopleTopic, person_ui::ownerOrAdmin};
    people.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        // Both bindings must come before PeoplePage is built. The settings are read on each run of
        // this factory, so a changed download page is picked up by the next page built.
        scope.bind(peopleBackendProvider, scope.viaHead(kPeopleTopic, person_ui::ownerOnly));
        scope.bind(enrolLinksProvider, std::make_shared<EnrolLinks>(enrolLinksFrom(QSettings())));
        PersonTiles tiles = tilesOf(scope);
        return new PeoplePage(scope.container(), std::move(tiles));
    };
    person_ui::FeatureSection me{QStringLiteral("me"), tPeople(QStringLiteral("section.me")), QStringLiteral("person_outline"),
                                 kPeopleTopic};
    me.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        // The me page sends no commands, so its backend is bound with nobody where the people
        // section passes ownerOnly.
        scope.bind(peopleBackendProvider, scope.viaHead(kPeopleTopic, person_ui::nobody));
        return new MePage(scope.container(), scope.certificate().device);
    };
    return {QStringLiteral("people"), {people, me}};
}

} // namespace tarvo::people

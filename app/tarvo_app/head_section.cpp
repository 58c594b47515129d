/*
 * Sets up the head section: its label and access rule are fixed when the section is built, while
 * the callback binds head access for owner or admin and update access for the owner before it
 * makes the page.
 */
#include "tarvo_app/head_section.h"

#include "head_admin/head_backend.h"
#include "head_admin/screens/head_page.h"
#include "tarvo_app/person_sections.h"

namespace tarvo::app {

person::TarvoSection headPageSection()
{
    SectionLook look{QStringLiteral("head"), person::headSectionLabel(), QStringLiteral("dns"), std::nullopt, person::managesCompany};
    return featureSection(std::move(look), [](SectionScope& scope) -> QWidget* {
        scope.bind(person::headBackendProvider, scope.viaHead<person::HeadBackend>(QStringLiteral("head"), ownerOrAdmin));
        scope.bind(person::updatesBackendProvider, scope.viaHead<person::UpdatesBackend>(QStringLiteral("update"), ownerOnly));
        person::SectionContext context = scope.context();
        // The context holds a bare address here, so the container has to outlive whatever uses it.
        context.container = &scope.container();
        return new person::HeadPage(context);
    });
}

} // namespace tarvo::app

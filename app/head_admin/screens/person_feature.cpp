/*
 * Describes one section for owners and admins whose page factory binds the two head ports into the
 * section's scope and then builds the page.
 */
#include "head_admin/screens/person_feature.h"

#include "head_admin/head_backend.h"
#include "head_admin/screens/head_page.h"
#include "person/person_config.h"

namespace tarvo::head_admin {

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection section{QStringLiteral("head"), head_admin::headSectionLabel(), QStringLiteral("dns"), std::nullopt,
                                      person_ui::ownerOrAdmin};
    section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        // Both ports are bound before the page is made, because the page receives this scope's
        // container and reaches the head through them.
        scope.bind(head_admin::headBackendProvider, scope.viaHead(QStringLiteral("head"), person_ui::ownerOrAdmin));
        scope.bind(head_admin::updatesBackendProvider, scope.viaHead(QStringLiteral("update"), person_ui::ownerOnly));
        const person_ui::FeatureContext& context = scope.context();
        return new head_admin::HeadPage(person::SectionContext{context.link, context.certificate, context.phone, &scope.container()});
    };
    return {QStringLiteral("head"), {section}};
}

} // namespace tarvo::head_admin

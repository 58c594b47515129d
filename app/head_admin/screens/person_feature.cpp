#include "head_admin/screens/person_feature.h"

#include "head_admin/head_backend.h"
#include "head_admin/screens/head_page.h"
#include "person/person_config.h"

namespace tarvo::head_admin {

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection section{QStringLiteral("head"), person::headSectionLabel(), QStringLiteral("dns"), std::nullopt,
                                      person_ui::ownerOrAdmin};
    section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        scope.bind(person::headBackendProvider, scope.viaHead(QStringLiteral("head"), person_ui::ownerOrAdmin));
        scope.bind(person::updatesBackendProvider, scope.viaHead(QStringLiteral("update"), person_ui::ownerOnly));
        const person_ui::FeatureContext& context = scope.context();
        return new person::HeadPage(person::SectionContext{context.link, context.certificate, context.phone, &scope.container()});
    };
    return {QStringLiteral("head"), {section}};
}

} // namespace tarvo::head_admin

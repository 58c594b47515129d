/*
 * Describes the catalogue and sales sections as data plus page factories, so no page widget exists
 * until a section's page function is called. Both are made by catalogueSection(), which gives them
 * the same service key and access rule and wraps their builder in a CatalogScope over the link.
 */
#include "catalog/screens/person_feature.h"

#include "catalog/catalog_strings.h"
#include "catalog/screens/catalog_link.h"
#include "catalog/screens/catalog_page.h"
#include "catalog/screens/sales_page.h"

namespace tarvo::catalog {

namespace {

const QString kPosService = QStringLiteral("pos");

// A section whose page waits for the link's catalogue and reads it from its scope.
person_ui::FeatureSection catalogueSection(QString id, QString label, QString icon, CatalogPageBuilder page)
{
    person_ui::FeatureSection section{std::move(id), std::move(label), std::move(icon), kPosService, person_ui::ownerOrAdmin};
    // The builder moves into the lambda because the section outlives this call; each call makes a
    // scope of its own from the given link and container.
    section.page = [page = std::move(page)](person_ui::FeatureScope& scope) -> QWidget* {
        return new CatalogScope(scope.link(), scope.container(), page);
    };
    return section;
}

} // namespace

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection catalogue = catalogueSection(
        QStringLiteral("catalog"), tCatalog(QStringLiteral("section.catalog")), QStringLiteral("inventory_2"),
        [](Container& scope) { return new CatalogPage(scope, [] { return pickCatalogFile(); }); });
    person_ui::FeatureSection sales =
        catalogueSection(QStringLiteral("sales"), tCatalog(QStringLiteral("section.sales")), QStringLiteral("bar_chart"),
                         [](Container& scope) { return new SalesPage(scope); });
    return {QStringLiteral("catalog"), {catalogue, sales}};
}

} // namespace tarvo::catalog

/*
 * Holds the one definition of the category that the header declares.
 */
#include "catalog/catalog_log.h"

namespace tarvo::catalog {

Q_LOGGING_CATEGORY(lcCatalog, "tarvo.catalog")

} // namespace tarvo::catalog

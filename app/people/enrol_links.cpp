#include "people/enrol_links.h"

namespace tarvo::people {

const Provider<EnrolLinks> enrolLinksProvider(QStringLiteral("enrolLinksProvider"),
                                              [](Container&) { return std::make_shared<EnrolLinks>(); });

} // namespace tarvo::people

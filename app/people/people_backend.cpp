#include "people/people_backend.h"

namespace tarvo::people {

const Provider<PeopleBackend> peopleBackendProvider(QStringLiteral("peopleBackendProvider"),
                                                    [](Container&) -> std::shared_ptr<PeopleBackend> {
                                                        throw StateError(QStringLiteral(
                                                            "The host must override peopleBackendProvider"));
                                                    });

} // namespace tarvo::people

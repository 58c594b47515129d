#pragma once

#include "core/change_stream.h"
#include "core/container.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

namespace tarvo::people {

// The people screens' way to the head's "people" area, which the host binds to the device's link.
class PeopleBackend {
public:
    virtual ~PeopleBackend() = default;

    // A head call (a read): the head's answer, a call failure, or the link's own failure when no
    // head can be reached.
    [[nodiscard]] virtual QCoro::Task<Json> call(QString name, Json args = Json::object()) = 0;
    // A signed head command (a change), with the same outcomes.
    [[nodiscard]] virtual QCoro::Task<Json> command(QString name, Json args) = 0;
    // Fires on every change notice of "people" and after every connection of the link.
    virtual ChangeStream* changes() = 0;
    // Whether this user may change people's roles.
    virtual bool canManage() const = 0;
};

// The port the people pages read when they are built; reading it fails until the host overrides it.
extern const Provider<PeopleBackend> peopleBackendProvider;

} // namespace tarvo::people

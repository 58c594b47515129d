#pragma once

#include "core/change_stream.h"
#include "core/container.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

namespace tarvo::leave {

// The leave screens' way to the head's "leave" area, which the host binds to the device's link.
class LeaveBackend {
public:
    virtual ~LeaveBackend() = default;

    // A head call (a read): the head's answer, a call failure, or the link's own failure when no
    // head can be reached. Every leave read sends its name alone (an empty argument object).
    [[nodiscard]] virtual QCoro::Task<Json> call(QString name, Json args = Json::object()) = 0;
    // A signed head command (a change), with the same outcomes.
    [[nodiscard]] virtual QCoro::Task<Json> command(QString name, Json args) = 0;
    // Fires on every change notice of "leave" and after every connection of the link.
    virtual ChangeStream* changes() = 0;
    // Whether this user may open everyone's leave (owners and admins).
    virtual bool canManage() const = 0;
};

// The port the leave pages read when they are built; reading it fails until the host overrides it.
extern const Provider<LeaveBackend> leaveBackendProvider;

} // namespace tarvo::leave

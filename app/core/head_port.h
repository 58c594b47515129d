#pragma once

#include "core/change_stream.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

namespace tarvo {

// A feature's way to the company head, which the host binds to the device's link for one topic
// (every person-mode feature reaches the head through one of these, read from its own provider).
class HeadPort {
public:
    virtual ~HeadPort() = default;

    // A head call (a read): the head's answer, a call failure, or the link's own failure when no
    // head can be reached. A call without arguments sends an empty object.
    [[nodiscard]] virtual QCoro::Task<Json> call(QString name, Json args = Json::object()) = 0;
    // A signed head command (a change), with the same outcomes.
    [[nodiscard]] virtual QCoro::Task<Json> command(QString name, Json args) = 0;
    // Fires on every change notice of the port's topic and after every connection of the link.
    virtual ChangeStream* changes() = 0;
    // Whether this device may manage what the port reaches (each feature says what that is).
    virtual bool canManage() const = 0;
};

} // namespace tarvo

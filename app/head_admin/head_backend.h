#pragma once

#include "core/change_stream.h"
#include "core/container.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

namespace tarvo::person {

// The ports of the head page to the company head, of the one shape every feature port has: calls
// and commands by name, a change stream and whether this device may manage what the port reaches.
// The composition binds them to the device's link in the head section's scope.
class HeadFeaturePort {
public:
    virtual ~HeadFeaturePort() = default;
    [[nodiscard]] virtual QCoro::Task<Json> call(QString name, Json args = Json::object()) = 0;
    [[nodiscard]] virtual QCoro::Task<Json> command(QString name, Json args) = 0;
    virtual ChangeStream* changes() = 0;
    virtual bool canManage() const = 0;
};

// The head's own administration ("head.*"): status, devices, enrolment offers, revoking, backups,
// the relay, the company secret and the owner's root jobs.
class HeadBackend : public HeadFeaturePort {};
// The head's own updates ("update.*"); its changes follow the head's "update" notices, and only the
// owner manages them.
class UpdatesBackend : public HeadFeaturePort {};

extern const Provider<HeadBackend> headBackendProvider;
extern const Provider<UpdatesBackend> updatesBackendProvider;

} // namespace tarvo::person

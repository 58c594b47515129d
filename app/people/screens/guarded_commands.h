#pragma once

#include "people/people_backend.h"
#include "ui/overlay_route.h"

#include "core/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo::people {

// The people screens' head commands, each run through the people guard: a failure shows the
// guard's message over `context` and changes nothing else.

// True when the head took the command.
[[nodiscard]] QCoro::Task<bool> sendGuarded(QPointer<QWidget> context, std::shared_ptr<PeopleBackend> backend,
                                            QString name, Json args);
// From a page: the head's change notice shows what changed.
[[nodiscard]] QCoro::Task<void> sendFromPage(QPointer<QWidget> page, std::shared_ptr<PeopleBackend> backend,
                                             QString name, Json args);
// From a dialog: it closes (with true) when the head took the command and stays open, with what
// was entered, when it did not.
[[nodiscard]] QCoro::Task<void> sendFromDialog(QPointer<QWidget> dialog, std::optional<ui::RouteCloser<bool>> closer,
                                               std::shared_ptr<PeopleBackend> backend, QString name, Json args);

} // namespace tarvo::people

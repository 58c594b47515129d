/*
 * The page and dialog sends both go through one guarded send, which wraps sendCommand in ui::guard
 * under the people failure rules and yields a bool; the page send drops that bool, and the dialog
 * send closes on true.
 */
#include "people/screens/guarded_commands.h"
#include "people/people_log.h"
#include "people/screens/person_feature.h"
#include "person_ui/feature_policies.h"

#include "people/people_reads.h"
#include "ui/guard.h"

namespace tarvo::people {

QCoro::Task<bool> sendGuarded(QPointer<QWidget> context, std::shared_ptr<PeopleBackend> backend, QString name, Json args)
{
    std::function<QCoro::Task<void>()> action = [backend, name, args] { return sendCommand(backend, name, args); };
    auto sending = ui::guard(std::move(context), std::move(action), person_ui::headPolicy(peopleFailures));
    co_return co_await std::move(sending);
}

QCoro::Task<void> sendFromPage(QPointer<QWidget> page, std::shared_ptr<PeopleBackend> backend, QString name, Json args)
{
    auto sending = sendGuarded(std::move(page), std::move(backend), std::move(name), std::move(args));
    co_await std::move(sending);
}

QCoro::Task<void> sendFromDialog(QPointer<QWidget> dialog, std::optional<ui::RouteCloser<bool>> closer,
                                 std::shared_ptr<PeopleBackend> backend, QString name, Json args)
{
    // The dialog is copied here, not moved, because it is tested again after the await: it may
    // have been destroyed meanwhile, which leaves the QPointer null. Without a closer, nothing is
    // closed even on success.
    auto sending = sendGuarded(dialog, std::move(backend), std::move(name), std::move(args));
    const bool taken = co_await std::move(sending);
    if (taken && dialog && closer)
        closer->close(true);
}

} // namespace tarvo::people

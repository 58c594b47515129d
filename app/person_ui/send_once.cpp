/*
 * Guards a record-making command against being sent twice by comparing two counts taken from the
 * head. The shared state carries the first count and the doubt about the last answer from one
 * press to the next, so a form must pass the same state to its tries.
 */
#include "person_ui/send_once.h"

#include "sync/transport/call_client.h"

namespace tarvo::person_ui {

bool answerMayBeLost(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const sync::CallFailed& e) {
        return e.code() == QLatin1String("closed") || e.code() == QLatin1String("failed");
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> sendOnce(std::shared_ptr<SendOnceState> state, Json content,
                           std::function<QCoro::Task<qsizetype>()> count, std::function<QCoro::Task<void>()> send)
{
    // An empty `before` also covers a first count that threw, so the next press counts again.
    if (state->content != content || !state->before) {
        state->content = content;
        state->unsure = false;
        state->before.reset();
        auto counting = count();
        state->before = co_await std::move(counting);
    } else if (state->unsure) {
        auto counting = count();
        const qsizetype now = co_await std::move(counting);
        // With 3 records before, a recount of 4 ends here without sending; a recount of 3 goes on
        // to send.
        if (now > *state->before) {
            // The try whose answer was lost made the record.
            state->unsure = false;
            co_return;
        }
    }
    std::exception_ptr failure;
    try {
        auto sending = send();
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The next press of a form that stays open (it closes on success) is a new record.
        state->before.reset();
        state->unsure = false;
        co_return;
    }
    state->unsure = answerMayBeLost(failure);
    std::rethrow_exception(failure);
}

} // namespace tarvo::person_ui

#pragma once

#include "core/json.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::person_ui {

// Whether a command may have reached the head although its answer never came: the session ended
// or the call timed out ("closed", "failed"). A refusal of the head, or a head that could not be
// reached at all, leaves no doubt.
bool answerMayBeLost(std::exception_ptr failure);

// What a form remembers between its tries of one command that makes a record: the content last
// sent, how many records like it the head held before the first try, and whether the last try's
// answer was lost.
struct SendOnceState {
    Json content;
    std::optional<qsizetype> before;
    bool unsure = false;
};

// Sends a command that makes a record ("leave.request", "expense.claim") so that a retry after a
// lost answer makes no second record, without sending anything beyond the command's own
// arguments. Before the first try of a content it counts the head's records like it (`count`);
// after a try whose answer was lost it counts again before sending once more, and one more than
// before means the first try arrived: nothing is sent again. Changed content starts afresh. A
// failure of the count or of the send is passed on.
[[nodiscard]] QCoro::Task<void> sendOnce(std::shared_ptr<SendOnceState> state, Json content,
                                         std::function<QCoro::Task<qsizetype>()> count,
                                         std::function<QCoro::Task<void>()> send);

} // namespace tarvo::person_ui

#pragma once

#include "ui/feature_policy.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tarvo::ui {

namespace detail {
// Shows the policy's message for a failure the policy's guard catches (when `context` is still
// on the screen) and says whether it caught it.
bool guardCaught(const QPointer<QWidget>& context, std::exception_ptr failure, const FeaturePolicy& policy);
// The widget with the keyboard focus when an action starts, and giving it the focus back when the
// action is over and the focus went astray meanwhile (to a bar's back arrow, or nowhere): the next
// keys go to the field the person was in.
QPointer<QWidget> focusNow();
void keepFocus(const QPointer<QWidget>& was);
} // namespace detail

// Runs one head action for a screen and gives what it gave. When it fails with a kind of failure
// the feature's policy catches, the policy's message shows at the bottom of the window of
// `context` as a snackbar without an action (nothing shows once `context` has gone) and the
// result is empty; either way the keyboard focus stays where it was when the action started; any other failure passes on to the caller unchanged. Screens that hold a busy
// flag across the action clear it on every way out, a failure passing on included.
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> guardValue(QPointer<QWidget> context, std::function<QCoro::Task<T>()> action,
                                                       FeaturePolicy policy)
{
    std::optional<T> result;
    std::exception_ptr failure;
    const QPointer<QWidget> focused = detail::focusNow();
    try {
        auto running = action();
        result.emplace(co_await std::move(running));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !detail::guardCaught(context, failure, policy))
        std::rethrow_exception(failure);
    detail::keepFocus(focused);
    co_return result;
}

// The same for an action whose result is not used: true when it completes, false after a failure
// the policy catches.
[[nodiscard]] QCoro::Task<bool> guard(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action,
                                      FeaturePolicy policy);

} // namespace tarvo::ui

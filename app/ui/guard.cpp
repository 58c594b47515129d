/*
 * Runs an action and turns the failures its policy covers into a log line and a snackbar, while
 * others are rethrown to the caller. The focused widget is noted before the action starts and gets
 * its focus back after success or a caught failure, unless focus has moved for good reason. True
 * means the action did not throw.
 */
#include "ui/guard.h"

#include "ui/overlay_host.h"
#include "ui/snackbar.h"

#include <QApplication>
#include <QLoggingCategory>

namespace tarvo::ui {

namespace {
Q_LOGGING_CATEGORY(lcGuard, "tarvo.ui.guard")
} // namespace

namespace detail {

bool guardCaught(const QPointer<QWidget>& context, std::exception_ptr failure, const FeaturePolicy& policy)
{
    // Without a describe function, the kind of a default ActionFailure decides whether the failure
    // is caught.
    const ActionFailure read = policy.describe ? policy.describe(failure) : ActionFailure{};
    if (!policy.guardCatches.contains(read.kind))
        return false;
    qCInfo(lcGuard).noquote() << policy.feature << "action failed:" << read.text;
    if (context && policy.guardMessage)
        showSnackbar(context, policy.guardMessage(read));
    return true;
}

QPointer<QWidget> focusNow()
{
    return QPointer<QWidget>(QApplication::focusWidget());
}

void keepFocus(const QPointer<QWidget>& was)
{
    if (!was || was->hasFocus() || !was->isVisible() || !was->isEnabled())
        return;
    QWidget* now = QApplication::focusWidget();
    // Focus in another window stays there; no focus at all, as after the widget was disabled for a
    // time, lets the restore go on.
    if (now && now->window() != was->window())
        return;
    // A dialog that the action opened keeps the focus it took.
    if (OverlayRoute* top = OverlayHost::of(was)->topRoute(); top && !top->isAncestorOf(was))
        return;
    was->setFocus(Qt::OtherFocusReason);
}

} // namespace detail

QCoro::Task<bool> guard(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action, FeaturePolicy policy)
{
    std::exception_ptr failure;
    const QPointer<QWidget> focused = detail::focusNow();
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        detail::keepFocus(focused);
        co_return true;
    }
    if (!detail::guardCaught(context, failure, policy))
        std::rethrow_exception(failure);
    detail::keepFocus(focused);
    co_return false;
}

} // namespace tarvo::ui

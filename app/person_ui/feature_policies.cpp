#include "person_ui/feature_policies.h"

#include "person_ui/person_ui_strings.h"

#include "head_link/shell_link.h"

namespace tarvo::person_ui {

using ui::ActionFailure;
using ui::FeaturePolicy;

ActionFailure describeHeadFailure(std::exception_ptr failure)
{
    ActionFailure read;
    const head_link::LinkFailure link = head_link::describeLinkFailure(failure);
    switch (link.kind) {
    case head_link::LinkFailure::Kind::Refused:
    case head_link::LinkFailure::Kind::Interrupted:
        read.kind = ActionFailure::Kind::call;
        break;
    case head_link::LinkFailure::Kind::Unreachable:
        read.kind = ActionFailure::Kind::unreachable;
        break;
    case head_link::LinkFailure::Kind::Other:
        read.kind = ActionFailure::Kind::other;
        break;
    }
    read.code = link.code;
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        read.message = e.message();
        read.text = e.toString();
    } catch (const std::exception& e) {
        read.message = QString::fromUtf8(e.what());
        read.text = read.message;
    } catch (...) {
        read.message = QStringLiteral("Unknown failure");
        read.text = read.message;
    }
    return read;
}

namespace {

QString unreachableLine()
{
    return tPersonUi(QStringLiteral("view.unreachable"));
}

// The error line of a view whose load failed. A head out of reach and a lost session are read
// again by the view once the link is back, which the link keeps trying: only then does the line
// promise another try. A refusal is said in the feature's words, a fault by its message.
std::function<QString(const ActionFailure&)> failureLineOf(std::function<QString(const ActionFailure&)> callMessage)
{
    return [callMessage = std::move(callMessage)](const ActionFailure& failure) {
        switch (failure.kind) {
        case ActionFailure::Kind::unreachable:
            return tPersonUi(QStringLiteral("view.unreachableRetrying"));
        case ActionFailure::Kind::call:
            if (failure.code == QLatin1String("closed"))
                return tPersonUi(QStringLiteral("view.unreachableRetrying"));
            if (failure.code == QLatin1String("failed"))
                return unreachableLine();
            return callMessage(failure);
        case ActionFailure::Kind::other:
            break;
        }
        return tPersonUi(QStringLiteral("view.failed"), {failure.message});
    };
}

// What the staff-record features share: the short error line, no reload for the builder, and a
// guard that shows call failures and the link's failure to reach the head.
FeaturePolicy staffRecordPolicy(QString feature, std::function<QString(const ActionFailure&)> callMessage)
{
    FeaturePolicy policy;
    policy.feature = std::move(feature);
    policy.errorLine = unreachableLine;
    policy.failureLine = failureLineOf(callMessage);
    policy.tryAgainLabel = [] { return tPersonUi(QStringLiteral("view.tryAgain")); };
    policy.builderGetsReload = false;
    policy.describe = describeHeadFailure;
    policy.guardCatches = {ActionFailure::Kind::call, ActionFailure::Kind::unreachable};
    policy.guardMessage = [callMessage = std::move(callMessage)](const ActionFailure& failure) {
        return failure.kind == ActionFailure::Kind::call ? callMessage(failure) : unreachableLine();
    };
    return policy;
}

QString messageAsItCame(const ActionFailure& failure)
{
    return failure.message;
}

} // namespace

FeaturePolicy approvalPolicy()
{
    FeaturePolicy policy;
    policy.feature = QStringLiteral("approval");
    policy.errorLine = [] { return tPersonUi(QStringLiteral("view.unreachableRetrying")); };
    policy.failureLine = failureLineOf([](const ActionFailure& failure) { return failure.message; });
    policy.tryAgainLabel = [] { return tPersonUi(QStringLiteral("view.tryAgain")); };
    policy.builderGetsReload = true;
    policy.describe = describeHeadFailure;
    policy.guardCatches = {ActionFailure::Kind::call, ActionFailure::Kind::unreachable, ActionFailure::Kind::other};
    policy.guardMessage = [](const ActionFailure& failure) {
        return failure.kind == ActionFailure::Kind::call ? failure.message : failure.text;
    };
    return policy;
}

FeaturePolicy peoplePolicy()
{
    return staffRecordPolicy(QStringLiteral("people"), [](const ActionFailure& failure) {
        if (failure.code == QLatin1String("forbidden"))
            return tPersonUi(QStringLiteral("guard.forbidden"), {failure.message});
        if (failure.code == QLatin1String("closed"))
            return unreachableLine();
        return failure.message;
    });
}

FeaturePolicy leavePolicy()
{
    return staffRecordPolicy(QStringLiteral("leave"), messageAsItCame);
}

FeaturePolicy expensePolicy()
{
    return staffRecordPolicy(QStringLiteral("expense"), messageAsItCame);
}

FeaturePolicy announcementsPolicy()
{
    return staffRecordPolicy(QStringLiteral("announcements"), messageAsItCame);
}

FeaturePolicy attendancePolicy()
{
    FeaturePolicy policy = staffRecordPolicy(QStringLiteral("attendance"), messageAsItCame);
    policy.builderGetsReload = true;
    return policy;
}

} // namespace tarvo::person_ui

/*
 * Sorts whatever a head call threw into a call failure, an unreachable head or something else, and
 * picks the words a view or a guarded action shows for it. headPolicy turns a feature's rules into
 * a policy whose callbacks work on failures that describeHeadFailure has read. The kind decides
 * both the line shown and whether the guard catches the failure at all. Texts are looked up when a
 * callback runs, so they follow the language of that moment.
 */
#include "person_ui/feature_policies.h"

#include "person_ui/person_ui_strings.h"

#include "head_link/shell_link.h"

namespace tarvo::person_ui {

using ui::ActionFailure;
using ui::FeaturePolicy;

// The pointer must hold an exception: it is rethrown below to get at the message, which a null
// pointer does not allow.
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
    // Error has a branch of its own because it carries a text form apart from its message; the
    // other branches use one string for both.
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
            // Two codes are about the link and not refusals by the head: "closed" gets the line
            // that promises another try, "failed" the one that does not. Any other code goes to
            // the feature's own words.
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

QString messageAsItCame(const ActionFailure& failure)
{
    return failure.message;
}

} // namespace

FeaturePolicy headPolicy(const HeadFailureRules& rules)
{
    // Settled once and copied into the callbacks, so the policy does not depend on the rules
    // object after this call.
    const std::function<QString(const ActionFailure&)> refusal = rules.refusal ? rules.refusal : messageAsItCame;
    FeaturePolicy policy;
    policy.feature = rules.feature;
    policy.log = rules.log;
    policy.failureLine = failureLineOf(refusal);
    policy.tryAgainLabel = [] { return tPersonUi(QStringLiteral("view.tryAgain")); };
    policy.builderGetsReload = rules.builderGetsReload;
    policy.describe = describeHeadFailure;
    if (rules.showsEveryFailure) {
        policy.errorLine = [] { return tPersonUi(QStringLiteral("view.unreachableRetrying")); };
        policy.guardCatches = {ActionFailure::Kind::call, ActionFailure::Kind::unreachable, ActionFailure::Kind::other};
        policy.guardMessage = [refusal](const ActionFailure& failure) {
            // Only a call failure gets the feature's words here; an unreachable head shows its
            // text form, unlike in the other branch.
            return failure.kind == ActionFailure::Kind::call ? refusal(failure) : failure.text;
        };
    } else {
        policy.errorLine = unreachableLine;
        // Kind other is left out, so the guard passes such a failure on, and its message only has
        // to tell a refusal from an unreachable head.
        policy.guardCatches = {ActionFailure::Kind::call, ActionFailure::Kind::unreachable};
        policy.guardMessage = [refusal](const ActionFailure& failure) {
            return failure.kind == ActionFailure::Kind::call ? refusal(failure) : unreachableLine();
        };
    }
    return policy;
}

} // namespace tarvo::person_ui

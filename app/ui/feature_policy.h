#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <functional>

namespace tarvo::ui {

// A failed load or head action of a person-mode screen, as its feature's policy reads it.
struct ActionFailure {
    enum class Kind {
        call,        // the head refused the call, or the call failed on the way (it has a code)
        unreachable, // no head could be reached at all (the link's own failure, such as "No head found")
        other,       // anything else: an answer of the wrong shape, a fault of the program
    };
    Kind kind = Kind::other;
    QString code;    // a call failure's code ("forbidden", "closed", ...); empty otherwise
    QString message; // the failure's own message
    QString text;    // its text form: "CallFailed(forbidden): ..." for a call failure
};

// What sets one feature's watched views and guarded actions apart from another's. Each feature of
// person mode (approval, people, leave, expense, announcements) has one; the widgets here stay free
// of the head link, whose failures the policy reads.
struct FeaturePolicy {
    // The feature's name, for the debug console.
    QString feature;
    // The error line of a failed view and its button's label, in the current language.
    std::function<QString()> errorLine;
    // The error line for this failure, when the feature tells failures apart (a head out of reach
    // that the view reads again once the link is back, a refusal); errorLine() when empty.
    std::function<QString(const ActionFailure&)> failureLine;
    std::function<QString()> tryAgainLabel;
    // Whether a view hands its builder the view's reload operation.
    bool builderGetsReload = false;
    // Reads any failure of a load or an action.
    std::function<ActionFailure(std::exception_ptr)> describe;
    // The kinds of failure the guard shows; a failure of another kind passes on to its caller.
    QList<ActionFailure::Kind> guardCatches;
    // The guard's message for a failure it shows, in the current language.
    std::function<QString(const ActionFailure&)> guardMessage;
};

} // namespace tarvo::ui

#pragma once

#include "ui/feature_policy.h"

#include <QString>

#include <exception>
#include <functional>

namespace tarvo::person_ui {

// Reads a failure of the shell link's calls and commands: a CallFailed is a call failure with its
// code, the head search's own failures ("No head found" and the like) are "unreachable", anything
// else is "other".
ui::ActionFailure describeHeadFailure(std::exception_ptr failure);

// How a person-mode feature reads the failures of its head calls and commands: data each feature's
// screens export, from which headPolicy makes the policy of its watched views and guarded actions.
//
// Every guard shows the head's refusals and the link's failure to reach any head, so that an
// action tried while the head is away never ends in silence. A feature that shows every failure
// also shows any other failure by its text form; the others pass such failures (a malformed
// answer, a fault of the program) on to the screen, which clears its busy flags on the way out.
struct HeadFailureRules {
    // The feature's name, for the debug console.
    QString feature;
    // The feature's log category, where its views and guards log what failed; none: theirs.
    ui::LogCategory log = nullptr;
    // What the head's refusal (a call failure with its code) says, in the current language; the
    // head's message as it came when empty.
    std::function<QString(const ui::ActionFailure&)> refusal;
    // Whether a view hands its builder the view's reload operation.
    bool builderGetsReload = false;
    // Whether the guard shows every failure, and a failed view says at once that it tries again.
    bool showsEveryFailure = false;
};

// The policy of a feature's watched views and guarded actions, by its rules.
ui::FeaturePolicy headPolicy(const HeadFailureRules& rules);

} // namespace tarvo::person_ui

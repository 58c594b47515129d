#pragma once

#include "ui/feature_policy.h"

#include <exception>

namespace tarvo::person_ui {

// Reads a failure of the shell link's calls and commands: a CallFailed is a call failure with its
// code, the head search's own failures ("No head found" and the like) are "unreachable", anything
// else is "other".
ui::ActionFailure describeHeadFailure(std::exception_ptr failure);

// The policies of the person-mode features' watched views and guarded actions.
//
// Every guard shows the head's refusals and the link's failure to reach any head, so that an
// action tried while the head is away never ends in silence. The approval guard also shows every
// other failure, by its text form; the others pass such failures (a malformed answer, a fault of
// the program) on to the screen, which clears its busy flags on the way out.
ui::FeaturePolicy approvalPolicy();
// Each takes the feature's log category, where its views and guards log what failed.
ui::FeaturePolicy peoplePolicy(ui::LogCategory log);
ui::FeaturePolicy leavePolicy(ui::LogCategory log);
ui::FeaturePolicy expensePolicy(ui::LogCategory log);
ui::FeaturePolicy announcementsPolicy(ui::LogCategory log);
// Attendance's views hand their builder the reload, for the clock page's refresh.
ui::FeaturePolicy attendancePolicy();

} // namespace tarvo::person_ui

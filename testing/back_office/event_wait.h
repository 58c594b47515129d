#pragma once

#include <functional>

namespace tarvo::testing {

// Runs the event loop until `done` holds, for at most `limitMs`; `done` is asked once per round
// (it may take what it finds). False when time ran out.
bool waitUntil(const std::function<bool()>& done, int limitMs = 20000);
// Lets loose ends (connections closing, coroutines resuming, objects deleted later) finish.
void settle();

} // namespace tarvo::testing

#pragma once

namespace tarvo::testing {

// Lets loose ends (connections closing, coroutines resuming, objects deleted later) finish.
void settle();

} // namespace tarvo::testing

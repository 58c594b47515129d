// On Linux the process needs nothing before the toolkit starts: it keeps the terminal it was
// started from, and there is no COM.
#include "runner/process_setup.h"

namespace tarvo::runner {

ProcessSetup::ProcessSetup() = default;
ProcessSetup::~ProcessSetup() = default;

} // namespace tarvo::runner

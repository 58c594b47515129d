#pragma once

namespace tarvo::runner {

// What the operating system asks of the program's process before the toolkit starts, undone when
// it goes. On Windows: standard output and error go to the console of the parent process (or to
// a new console under a debugger), and the main thread joins a single-threaded COM apartment.
// Elsewhere there is nothing to do.
class ProcessSetup {
public:
    ProcessSetup();
    ~ProcessSetup();
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;

private:
    bool m_com = false;
};

} // namespace tarvo::runner

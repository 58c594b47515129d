// The process on Windows. The program is a GUI program (no console of its own, so closing a
// console never ends it); started from a console it writes there, and under a debugger without
// one it opens its own. The main thread is a single-threaded COM apartment, as the toolkit and
// the browser runtime expect.
#include "runner/process_setup.h"

#include <cstdio>
#include <iostream>

#include <io.h>
#include <objbase.h>
#include <windows.h>

namespace tarvo::runner {

namespace {

// Standard output and error to the console the process is now attached to.
void writeToConsole()
{
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
}

} // namespace

ProcessSetup::ProcessSetup()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        writeToConsole();
    } else if (IsDebuggerPresent() && AllocConsole()) {
        writeToConsole();
    }
    m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ProcessSetup::~ProcessSetup()
{
    if (m_com)
        CoUninitialize();
}

} // namespace tarvo::runner

#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

// The few calls of the Windows API that the program's own code makes (the notifications here, the
// hand-off of links in the composition), declared here from what that code needs (the types as
// the calls take them: a handle is a pointer, BOOL an int, DWORD an unsigned long). Include no
// Windows header beside this one in the same source file.
namespace tarvo::desktop::win32 {

using Handle = void*;
using Bool = int;
using Dword = unsigned long;

// Token access: the right to query a token.
inline constexpr Dword kTokenQuery = 0x0008;
// Process access: the right to ask a few facts of another process, its token among them.
inline constexpr Dword kProcessQueryLimitedInformation = 0x1000;
// Token information classes: the user the token stands for.
inline constexpr int kTokenUserClass = 1;

// What the token user class answers: the user's security identifier and its attributes.
struct TokenUser {
    void* sid;
    Dword attributes;
};

extern "C" {
__declspec(dllimport) Handle __stdcall GetCurrentProcess();
__declspec(dllimport) Handle __stdcall OpenProcess(Dword access, Bool inherit, Dword processId);
__declspec(dllimport) Bool __stdcall CloseHandle(Handle handle);
__declspec(dllimport) void* __stdcall LocalFree(void* memory);
__declspec(dllimport) Bool __stdcall GetNamedPipeServerProcessId(Handle pipe, Dword* processId);
// shell32: the application user model id the process's windows and notifications are filed under
// (a negative result is a failure).
__declspec(dllimport) long __stdcall SetCurrentProcessExplicitAppUserModelID(const wchar_t* appId);
// advapi32
__declspec(dllimport) Bool __stdcall OpenProcessToken(Handle process, Dword access, Handle* token);
__declspec(dllimport) Bool __stdcall GetTokenInformation(Handle token, int informationClass, void* information,
                                                         Dword length, Dword* returnedLength);
__declspec(dllimport) Bool __stdcall EqualSid(void* first, void* second);
__declspec(dllimport) Bool __stdcall ConvertSidToStringSidW(void* sid, wchar_t** text);
}

} // namespace tarvo::desktop::win32

#endif

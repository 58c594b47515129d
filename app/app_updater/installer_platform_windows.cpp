// The Windows launcher: holds the installer against writes, asks WinVerifyTrust about its
// Authenticode signature and starts it detached from the program's job.
#ifdef _WIN32

#include "app_updater/installer_platform.h"

#include <QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <wintrust.h>

#include <string>
#include <vector>

namespace tarvo::app_updater {

namespace {

// CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, then without the
// breakaway for a job that forbids it.
constexpr DWORD detachedBreakingAway = 0x01000208;
constexpr DWORD detached = 0x00000208;
// SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI
constexpr ULONG shellExecuteMask = 0x00000500;

// WINTRUST_ACTION_GENERIC_VERIFY_V2: {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}
GUID genericVerifyV2()
{
    return GUID{0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};
}

std::wstring nativeWide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

class WindowsHeldFile final : public HeldFile {
public:
    explicit WindowsHeldFile(HANDLE handle) : m_handle(handle) {}
    ~WindowsHeldFile() override { CloseHandle(m_handle); }

private:
    HANDLE m_handle;
};

using WinVerifyTrustFunction = LONG(WINAPI*)(HWND, GUID*, LPVOID);

// wintrust.dll is bound on first use.
WinVerifyTrustFunction winVerifyTrust()
{
    static const WinVerifyTrustFunction function = []() -> WinVerifyTrustFunction {
        HMODULE module = LoadLibraryW(L"wintrust.dll");
        if (!module)
            return nullptr;
        FARPROC address = GetProcAddress(module, "WinVerifyTrust");
        return reinterpret_cast<WinVerifyTrustFunction>(reinterpret_cast<void*>(address));
    }();
    return function;
}

int lastErrorOr31()
{
    const DWORD error = GetLastError();
    return error != 0 ? int(error) : errorGenFailure;
}

int createDetached(const std::wstring& path, const std::wstring& switches)
{
    const std::wstring commandLine = L"\"" + path + L"\" " + switches;
    int error = errorGenFailure;
    for (DWORD flags : {detachedBreakingAway, detached}) {
        // CreateProcessW may write into the command line, so each call gets its own copy.
        std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return launchSucceeded;
        }
        error = lastErrorOr31();
    }
    return error;
}

int runElevated(const std::wstring& path, const std::wstring& switches)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = shellExecuteMask;
    info.lpVerb = L"runas";
    info.lpFile = path.c_str();
    info.lpParameters = switches.c_str();
    info.nShow = SW_SHOWNORMAL;
    const int result = ShellExecuteExW(&info) ? launchSucceeded : lastErrorOr31();
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}

class WindowsInstallerPlatform final : public InstallerPlatform {
public:
    std::unique_ptr<HeldFile> holdAgainstWrites(const QString& absolutePath) override
    {
        const std::wstring path = nativeWide(absolutePath);
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr;
        return std::make_unique<WindowsHeldFile>(handle);
    }

    bool authenticodeTrusted(const QString& absolutePath) override
    {
        const WinVerifyTrustFunction verify = winVerifyTrust();
        if (!verify)
            return false;
        const std::wstring path = nativeWide(absolutePath);
        WINTRUST_FILE_INFO file{};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = path.c_str();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        GUID action = genericVerifyV2();
        const HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
        const LONG result = verify(noUser, &action, &data);
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        verify(noUser, &action, &data);
        return result == 0;
    }

    QCoro::Task<int> shellRun(QString path, QString switches, bool elevate) override
    {
        const std::wstring file = nativeWide(path);
        const std::wstring arguments = switches.toStdWString();
        QFuture<int> future = QtConcurrent::run([file, arguments, elevate] {
            return elevate ? runElevated(file, arguments) : createDetached(file, arguments);
        });
        co_await future;
        co_return future.result();
    }
};

} // namespace

std::unique_ptr<InstallerPlatform> systemInstallerPlatform()
{
    return std::make_unique<WindowsInstallerPlatform>();
}

} // namespace tarvo::app_updater

#endif

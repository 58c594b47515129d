#pragma once

#include "core/error.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tarvo::app_updater {

// Installing a new version of the program is not something this platform does.
TARVO_DECLARE_ERROR(InstallUnsupported, Error)

// Windows error codes a launch gives back.
inline constexpr int launchSucceeded = 0;
inline constexpr int errorGenFailure = 31; // ERROR_GEN_FAILURE
inline constexpr int errorCancelled = 1223; // ERROR_CANCELLED: a refused elevation prompt

// A file held open so that no other process can write, replace or delete it; released when
// this object goes.
class HeldFile {
public:
    virtual ~HeldFile() = default;
};

// The operating system's part in starting an installer.
class InstallerPlatform {
public:
    virtual ~InstallerPlatform() = default;
    // Opens the file for reading with others allowed to read only; none when it cannot be opened.
    virtual std::unique_ptr<HeldFile> holdAgainstWrites(const QString& absolutePath) = 0;
    // True when the platform trusts the file's code signature.
    virtual bool authenticodeTrusted(const QString& absolutePath) = 0;
    // Starts the file with the switches, detached, on a short-lived worker thread; gives the
    // platform's error code of the launch, 0 for success.
    [[nodiscard]] virtual QCoro::Task<int> shellRun(QString path, QString switches, bool elevate) = 0;
};

// The platform of this build: the Windows launcher on Windows; elsewhere one whose every step
// fails with InstallUnsupported, so nothing downloaded is ever run.
std::unique_ptr<InstallerPlatform> systemInstallerPlatform();

} // namespace tarvo::app_updater

// The installer platform of builds other than Windows: the program's installers are Windows
// installers, so every step refuses and nothing downloaded is ever opened or run.
#ifndef _WIN32

#include "app_updater/installer_platform.h"

namespace tarvo::app_updater {

namespace {

InstallUnsupported unsupported()
{
    return InstallUnsupported(QStringLiteral("Installing is not supported on this platform"));
}

class UnsupportedInstallerPlatform final : public InstallerPlatform {
public:
    std::unique_ptr<HeldFile> holdAgainstWrites(const QString&) override { throw unsupported(); }
    bool authenticodeTrusted(const QString&) override { throw unsupported(); }
    QCoro::Task<int> shellRun(QString, QString, bool) override { throw unsupported(); }
};

} // namespace

std::unique_ptr<InstallerPlatform> systemInstallerPlatform()
{
    return std::make_unique<UnsupportedInstallerPlatform>();
}

} // namespace tarvo::app_updater

#endif

#pragma once

#include "app_updater/installer_platform.h"
#include "updates/release.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::app_updater {

// What became of a launch: the installer process was created, the elevation prompt was refused,
// or anything else.
enum class InstallOutcome { Started, Declined, Failed };

QString outcomeName(InstallOutcome outcome);

// The kept installer of the version that ran before, for a roll-back.
struct PreviousInstaller {
    QString file;
    updates::Artifact artifact;
    bool operator==(const PreviousInstaller&) const = default;
};

// The installer's command-line switches, joined by blanks: the unattended Inno Setup switches,
// the log, "/ACCEPTTERMS=yes" when asked, and the previous installer (its absolute path with
// backslashes, and its SHA-256) when there is one.
QString installerParameters(bool acceptTerms, const QString& logFile, const std::optional<PreviousInstaller>& previous);

// Starts installers of new versions and of the version before.
class Installer {
public:
    virtual ~Installer() = default;
    // The processor architecture whose artifacts it installs.
    virtual QString arch() const = 0;
    // Starts `file`, the installer of `artifact` in `release`; its log is named after the release.
    [[nodiscard]] virtual QCoro::Task<InstallOutcome> install(QString file, updates::Release release,
                                                              updates::Artifact artifact, bool acceptTerms,
                                                              std::optional<PreviousInstaller> previous) = 0;
    // Starts the previous version's installer, terms accepted, logged as "previous".
    [[nodiscard]] virtual QCoro::Task<InstallOutcome> goBack(QString file, updates::Artifact artifact) = 0;
};

// Starts a downloaded installer only after holding it against writes, checking it once more
// against its artifact (size and SHA-256) and having the platform trust its code signature;
// then it runs silently and detached, and is not waited for.
class WindowsInstaller final : public Installer {
public:
    WindowsInstaller(QString logFolder, QString arch,
                     std::unique_ptr<InstallerPlatform> platform = systemInstallerPlatform());

    QString arch() const override { return m_arch; }
    const QString& logFolder() const { return m_logFolder; }

    QCoro::Task<InstallOutcome> install(QString file, updates::Release release, updates::Artifact artifact,
                                        bool acceptTerms, std::optional<PreviousInstaller> previous) override;
    QCoro::Task<InstallOutcome> goBack(QString file, updates::Artifact artifact) override;

private:
    // Platform and file errors of the checks reach the caller, after the file is let go.
    [[nodiscard]] QCoro::Task<InstallOutcome> launch(QString file, updates::Artifact artifact, bool acceptTerms,
                                                     QString logName, std::optional<PreviousInstaller> previous);

    QString m_logFolder;
    QString m_arch;
    std::unique_ptr<InstallerPlatform> m_platform;
};

} // namespace tarvo::app_updater

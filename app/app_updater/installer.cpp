#include "app_updater/installer.h"

#include "updates/files.h"
#include "updates/stager.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tarvo::app_updater {

namespace {

InstallOutcome outcomeOf(int launchResult)
{
    if (launchResult == launchSucceeded)
        return InstallOutcome::Started;
    if (launchResult == errorCancelled)
        return InstallOutcome::Declined;
    return InstallOutcome::Failed;
}

} // namespace

QString outcomeName(InstallOutcome outcome)
{
    switch (outcome) {
    case InstallOutcome::Started:
        return QStringLiteral("started");
    case InstallOutcome::Declined:
        return QStringLiteral("declined");
    case InstallOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString installerParameters(bool acceptTerms, const QString& logFile, const std::optional<PreviousInstaller>& previous)
{
    QStringList switches = {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                            QStringLiteral("/NORESTART"), QStringLiteral("/UPDATE=yes"),
                            QStringLiteral("/LOG=\"%1\"").arg(logFile)};
    if (acceptTerms)
        switches.append(QStringLiteral("/ACCEPTTERMS=yes"));
    if (previous) {
        QString path = QFileInfo(previous->file).absoluteFilePath();
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        switches.append(QStringLiteral("/PREVIOUS=\"%1\"").arg(path));
        switches.append(QStringLiteral("/PREVIOUSSHA256=") + previous->artifact.sha256);
    }
    return switches.join(QLatin1Char(' '));
}

WindowsInstaller::WindowsInstaller(QString logFolder, QString arch, std::unique_ptr<InstallerPlatform> platform)
    : m_logFolder(std::move(logFolder)), m_arch(std::move(arch)), m_platform(std::move(platform))
{
    if (!m_platform)
        throw ArgumentError(QStringLiteral("An installer needs a platform"), QStringLiteral("platform"));
}

QCoro::Task<InstallOutcome> WindowsInstaller::install(QString file, updates::Release release,
                                                      updates::Artifact artifact, bool acceptTerms,
                                                      std::optional<PreviousInstaller> previous)
{
    return launch(std::move(file), std::move(artifact), acceptTerms, release.id, std::move(previous));
}

QCoro::Task<InstallOutcome> WindowsInstaller::goBack(QString file, updates::Artifact artifact)
{
    return launch(std::move(file), std::move(artifact), true, QStringLiteral("previous"), std::nullopt);
}

QCoro::Task<InstallOutcome> WindowsInstaller::launch(QString file, updates::Artifact artifact, bool acceptTerms,
                                                     QString logName, std::optional<PreviousInstaller> previous)
{
    if (!updates::isSafeFileName(logName))
        throw ArgumentError(QStringLiteral("Not a safe log name"), QStringLiteral("logName"), logName);
    const QString path = QFileInfo(file).absoluteFilePath();
    // Held from the first check until the launch has returned; let go on every way out.
    const std::unique_ptr<HeldFile> held = m_platform->holdAgainstWrites(path);
    if (!held)
        co_return InstallOutcome::Failed;
    auto check = updates::Stager::matches(path, artifact);
    const bool matching = co_await std::move(check);
    if (!matching)
        co_return InstallOutcome::Failed;
    if (!m_platform->authenticodeTrusted(path))
        co_return InstallOutcome::Failed;
    if (!QDir().mkpath(m_logFolder))
        throw updates::FileError(QStringLiteral("Cannot create the folder %1").arg(m_logFolder));
    const QString logFile = QDir::toNativeSeparators(QDir(m_logFolder).filePath(logName + QStringLiteral(".log")));
    const QString switches = installerParameters(acceptTerms, logFile, previous);
    auto running = m_platform->shellRun(path, switches, false);
    const int result = co_await std::move(running);
    co_return outcomeOf(result);
}

} // namespace tarvo::app_updater

#pragma once

#include "app_updater/installer.h"

#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace tarvo::app_updater::testing {

// An installer platform that records what it is asked and answers as told.
class FakeInstallerPlatform final : public InstallerPlatform {
public:
    struct Launch {
        QString path;
        QString switches;
        bool elevate = false;
        bool heldWhileRunning = false;
    };
    struct State {
        bool canHold = true;
        bool trusted = true;
        int launchResult = launchSucceeded;
        int holding = 0; // files held right now
        QStringList held;
        QStringList trustChecked;
        bool heldWhileChecking = false;
        QList<Launch> launches;
    };

    explicit FakeInstallerPlatform(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::unique_ptr<HeldFile> holdAgainstWrites(const QString& absolutePath) override
    {
        if (!m_state->canHold)
            return nullptr;
        m_state->held.append(absolutePath);
        return std::make_unique<Held>(m_state);
    }
    bool authenticodeTrusted(const QString& absolutePath) override
    {
        m_state->trustChecked.append(absolutePath);
        m_state->heldWhileChecking = m_state->holding > 0;
        return m_state->trusted;
    }
    QCoro::Task<int> shellRun(QString path, QString switches, bool elevate) override
    {
        m_state->launches.append({path, switches, elevate, m_state->holding > 0});
        co_return int(m_state->launchResult);
    }

private:
    class Held final : public HeldFile {
    public:
        explicit Held(std::shared_ptr<State> state) : m_state(std::move(state)) { ++m_state->holding; }
        ~Held() override { --m_state->holding; }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};

// An installer that starts nothing and answers as told.
class FakeInstaller final : public Installer {
public:
    struct Install {
        QString file;
        QString release;
        updates::Artifact artifact;
        bool acceptTerms = false;
        std::optional<PreviousInstaller> previous;
    };
    struct GoBack {
        QString file;
        updates::Artifact artifact;
    };

    InstallOutcome outcome = InstallOutcome::Started;
    std::exception_ptr failure; // raised instead of an outcome when set
    QList<Install> installs;
    QList<GoBack> goBacks;

    QString arch() const override { return QStringLiteral("x64"); }
    QCoro::Task<InstallOutcome> install(QString file, updates::Release release, updates::Artifact artifact,
                                        bool acceptTerms, std::optional<PreviousInstaller> previous) override
    {
        installs.append({file, release.id, artifact, acceptTerms, previous});
        if (failure)
            std::rethrow_exception(failure);
        co_return InstallOutcome(outcome);
    }
    QCoro::Task<InstallOutcome> goBack(QString file, updates::Artifact artifact) override
    {
        goBacks.append({file, artifact});
        if (failure)
            std::rethrow_exception(failure);
        co_return InstallOutcome(outcome);
    }
};

} // namespace tarvo::app_updater::testing

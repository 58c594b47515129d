#pragma once

#include "app_updater/installer.h"

#include <QList>
#include <QString>

#include <memory>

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
        co_return m_state->launchResult;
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

} // namespace tarvo::app_updater::testing

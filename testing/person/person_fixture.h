#pragma once

#include "core/texts.h"
#include "device_keys/key_stores.h"
#include "head_link/shell_state.h"
#include "person/person_config.h"
#include "person/tarvo_controller.h"

#include "testing/device_keys/fake_platform.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head/test_head.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/head_link/link_head.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>

namespace tarvo::person::test {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds, for at most `limitMs`.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    return testing::waitUntil(done, std::chrono::milliseconds(limitMs));
}

// Lets loose ends (served sessions, closing channels) finish.
inline void settle(int turns = 20)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// The app's language for as long as it lives; the one before comes back after.
class LanguageGuard {
public:
    explicit LanguageGuard(Language language) : m_before(currentLanguage()) { setLanguage(language); }
    ~LanguageGuard() { setLanguage(m_before); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;

private:
    Language m_before;
};

// A vault that fails to delete the keys it is told to, and keeps everything else in memory.
class StubbornVault final : public head_link::HeadVault {
public:
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override { return memory.read(std::move(key)); }
    [[nodiscard]] QCoro::Task<void> write(QString key, QString value) override
    {
        return memory.write(std::move(key), std::move(value));
    }
    [[nodiscard]] QCoro::Task<void> remove(QString key) override
    {
        if (keeps.contains(key))
            return fail(key);
        return memory.remove(std::move(key));
    }
    static QCoro::Task<void> fail(QString key)
    {
        throw head_link::VaultError(QStringLiteral("The secret store is locked (") + key + QStringLiteral(")"));
        co_return;
    }

    testing::InMemoryVault memory;
    QStringList keeps;
};

// A person device of a company whose head answers on loopback as the test says: its saved
// state, its vault and the controller made over them.
struct PersonDevice {
    testing::EnrolCompany company;
    testing::TestDevice headDevice{std::make_shared<sync::P256SoftwareKey>(company.headKey()), company.headChain()};
    testing::LinkHead head{testing::HeadSetup{headDevice, company.secret(), company.anchor()}};
    FakePlatform platform;
    std::shared_ptr<const device_keys::SoftwareDeviceKeys> keys = std::make_shared<device_keys::SoftwareDeviceKeys>();
    std::shared_ptr<testing::InMemoryVault> vault = std::make_shared<testing::InMemoryVault>();

    PersonDevice() { platform.answer = FakePlatform::keepsNoKeys(true); }

    // The saved state of a device with this role, enrolled at the head's address.
    head_link::ShellState state(sync::DeviceRole role = sync::DeviceRole::Member, const QString& id = QStringLiteral("phone-1"),
                                std::optional<QStringList> hosts = std::nullopt) const
    {
        const device_keys::CreatedKey key = device_keys::SoftwareDeviceKeys::createNow(id);
        const QByteArray publicKey = key.signer->publicKey();
        head_link::DeviceEnrolment enrolment{
            company.chainFor(id, publicKey, role, std::nullopt, QStringLiteral("person-1")),
            company.anchor(),
            company.secret(),
            hosts.value_or(QStringList{head.address()}),
            std::nullopt,
            std::nullopt,
            QStringLiteral("Acme Stores"),
            std::nullopt};
        return head_link::ShellState{key.ref, keys, enrolment, {}, std::nullopt};
    }

    void save(const head_link::ShellState& saved) { vault->values.insert(head_link::ShellState::kVaultKey, QString::fromUtf8(json::dump(saved.toJson()))); }

    TarvoConfig config() const
    {
        TarvoConfig c;
        c.deviceKeys = keys;
        c.approvalKeys = std::make_shared<device_keys::HardwareApprovalKeys>(platform.keys());
        c.ownerLabel = QStringLiteral("Owner (Linux)");
        c.app = updates::DeviceVersion::running(QStringLiteral("1.1"));
        return c;
    }

    static TarvoControllerOptions options()
    {
        TarvoControllerOptions o;
        o.link.retryDelay = 300ms;
        o.link.callTimeout = 5000ms;
        o.candidateTimeout = 2000ms;
        o.browseNetwork = false;
        o.unregisterWait = 300ms;
        o.enrol.connect = 3000ms;
        o.enrol.exchange.answer = 5000ms;
        o.join.answer = 5000ms;
        o.relay.open = 3000ms;
        o.relay.pairing = 3000ms;
        return o;
    }
};

} // namespace tarvo::person::test

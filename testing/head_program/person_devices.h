#pragma once

// Person devices for tests against the test head: a device's shell link to the running head and
// a feature port over it, as the composition of person mode binds them.

#include "core/change_stream.h"
#include "core/json.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "sync/crypto/signing.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/test_head_program.h"
#include "testing/run_task.h"
#include "testing/screens/feature_screen_fixture.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo::testing {

// One device of a person: its key and its shell link to the head.
struct PersonDevice {
    std::shared_ptr<sync::P256SoftwareKey> key;
    head_link::DeviceEnrolment enrolment;
    std::shared_ptr<head_link::ShellLink> link;

    // The owner's device (the seeded company's owner, "person-owner").
    static std::unique_ptr<PersonDevice> owner(const HeadProgram& head)
    {
        const EnrolCompany& company = head.company();
        return std::make_unique<PersonDevice>(std::make_shared<sync::P256SoftwareKey>(company.ownerKey()),
                                              enrolmentFor(head, company.ownerChain()));
    }
    // A device of `role` for `person`.
    static std::unique_ptr<PersonDevice> of(const HeadProgram& head, const QString& device, sync::DeviceRole role,
                                            const QString& person)
    {
        auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(device));
        return std::make_unique<PersonDevice>(
            key, enrolmentFor(head, head.company().chainFor(key->deviceId(), key->publicKey(), role, std::nullopt, person)));
    }

    PersonDevice(std::shared_ptr<sync::P256SoftwareKey> signer, head_link::DeviceEnrolment enrolled)
        : key(std::move(signer)), enrolment(std::move(enrolled))
    {
        using namespace std::chrono_literals;
        auto headLink = std::make_shared<head_link::HeadLink>(key, enrolment);
        link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                      head_link::ShellLinkTimings{200ms, 10000ms});
    }
    ~PersonDevice() { runTask(link->close()); }

private:
    static head_link::DeviceEnrolment enrolmentFor(const HeadProgram& head, sync::CertificateChain chain)
    {
        const EnrolCompany& company = head.company();
        return head_link::DeviceEnrolment{std::move(chain),
                                          company.anchor(),
                                          company.secret(),
                                          {QStringLiteral("127.0.0.1:%1").arg(head.port())},
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt};
    }
};

// A feature's port (call, command, changes, canManage) over a device's link, following `topic`.
template <class Port>
class PortOverLink final : public Port {
public:
    PortOverLink(std::shared_ptr<head_link::ShellLink> link, QString topic, bool canManage)
        : m_link(std::move(link)), m_canManage(canManage)
    {
        auto* listener = m_link->changesOf(topic, &m_changes);
        QObject::connect(listener, &head_link::TopicChanges::changes, &m_changes, &ChangeStream::notify);
    }
    QCoro::Task<Json> call(QString name, Json args) override { return m_link->call(std::move(name), std::move(args)); }
    QCoro::Task<Json> command(QString name, Json args) override
    {
        return m_link->command(std::move(name), std::move(args));
    }
    ChangeStream* changes() override { return &m_changes; }
    bool canManage() const override { return m_canManage; }

private:
    std::shared_ptr<head_link::ShellLink> m_link;
    bool m_canManage;
    ChangeStream m_changes;
};

// Screens of two person devices over one running test head: the company's owner and Sari, a
// staff member. The staff member's screens go in the fixture's window, the owner's in ownerScreen.
class TwoDevicesTest : public FeatureScreenTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startHead(0);
        owner = PersonDevice::owner(*head);
        staff = PersonDevice::of(*head, QStringLiteral("phone-sari"), sync::DeviceRole::Member, SeededCompany::kCashierPerson);
    }
    void TearDown() override
    {
        screen.reset();
        ownerScreen.reset();
        processEvents();
        owner.reset();
        staff.reset();
        head.reset();
        processEvents();
    }
    // Starts the head at `port` (0: a free one) over the test's data folder, which keeps the
    // company and what the head holds from one start to the next.
    void startHead(quint16 port)
    {
        using namespace std::chrono_literals;
        HeadProgramOptions options;
        options.port = port;
        options.dataFolder = dir.filePath(QStringLiteral("head"));
        options.codeFile = dir.filePath(QStringLiteral("till.code"));
        head = std::make_unique<HeadProgram>(options);
        runTask(head->start(), 60s);
    }
    // The head goes away, as a head out of reach does; restartHead() brings it back at the port
    // the devices know.
    void stopHead()
    {
        m_port = head->port();
        head.reset();
        processEvents();
    }
    void restartHead() { startHead(m_port); }
    // Shows the owner's page in a window of its own.
    template <typename W>
    W* showForOwner(W* page)
    {
        ownerScreen = std::make_unique<OffscreenPage>(new ui::SectionNavigator(page), QSize(1280, 800));
        return page;
    }

    static constexpr int kWait = 20000;
    QTemporaryDir dir;
    std::unique_ptr<HeadProgram> head;
    std::unique_ptr<PersonDevice> owner;
    std::unique_ptr<PersonDevice> staff;
    std::unique_ptr<OffscreenPage> ownerScreen;

private:
    quint16 m_port = 0;
};

} // namespace tarvo::testing

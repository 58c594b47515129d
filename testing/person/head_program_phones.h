#pragma once

#include "device_keys/key_stores.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/device_keys/software_key_store.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/test_head_program.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace tarvo::person::test {

// A person's phone linked to the test head program: its saved state, its link, and (when its
// platform keeps keys) a software approval key in a fake platform key store, which records the
// prompt of every signature.
struct LinkedPhone {
    FakePlatform platform;
    std::unique_ptr<SoftwareKeyStorePlatform> store;
    std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys;
    std::optional<QByteArray> approvalKey;
    std::shared_ptr<const head_link::ShellState> phone;
    std::shared_ptr<head_link::ShellLink> link;

    QString device() const { return phone->deviceId(); }
    std::vector<QString> prompts() const { return store ? store->reasons : std::vector<QString>{}; }
};

// The test head program on a free port in a folder of its own, and the phones the test links to it.
class HeadProgramPhones {
public:
    HeadProgramPhones()
    {
        testing::HeadProgramOptions options;
        options.port = 0;
        options.dataFolder = m_data.filePath(QStringLiteral("head"));
        options.codeFile = m_data.filePath(QStringLiteral("till.code"));
        head = std::make_unique<testing::HeadProgram>(options);
        testing::runTask(head->start());
    }

    ~HeadProgramPhones()
    {
        for (auto& phone : m_phones)
            if (phone->link)
                testing::runTask(phone->link->close());
        m_phones.clear();
        settle();
        head.reset();
        settle();
    }

    testing::HeadServices& services() const { return head->services(); }
    const testing::EnrolCompany& company() const { return head->company(); }

    // A phone of `role` enrolled with the head. With `keyStore` its platform keeps approval keys
    // and one is made at once; with `approves` as well, the root certifies that key (roles
    // `roles`) and the head knows the certificate, as after the owner's enrolment.
    LinkedPhone& phone(const QString& device, sync::DeviceRole role, bool keyStore, bool approves,
                       QStringList roles = {QStringLiteral("owner")})
    {
        auto made = std::make_unique<LinkedPhone>();
        LinkedPhone& p = *made;
        m_phones.push_back(std::move(made));
        if (keyStore) {
            p.store = std::make_unique<SoftwareKeyStorePlatform>(p.platform);
            p.approvalKeys = std::make_shared<const device_keys::HardwareApprovalKeys>(p.platform.keys());
            p.approvalKey = testing::runTask(p.approvalKeys->create(device));
        } else {
            p.platform.answer = FakePlatform::keepsNoKeys(true);
            p.approvalKeys = std::make_shared<const device_keys::HardwareApprovalKeys>(p.platform.keys());
        }
        const device_keys::CreatedKey key = device_keys::SoftwareDeviceKeys::createNow(device);
        const std::optional<QString> person =
            role == sync::DeviceRole::Owner ? QStringLiteral("person-owner") : QStringLiteral("person-") + device;
        std::optional<sync::ApprovalCertificate> approval;
        if (approves && p.approvalKey) {
            approval = company().approvalFor(device, *p.approvalKey, roles);
            approval->person = *person;
            approval->certify = role == sync::DeviceRole::Owner; // the owner makes approvers
            approval->sig = company().rootKey().signNow(approval->signingBytes());
            testing::addApprover(services(), *approval);
        }
        head_link::DeviceEnrolment enrolment{company().chainFor(device, key.signer->publicKey(), role, std::nullopt, person),
                                             company().anchor(),
                                             company().secret(),
                                             {QStringLiteral("127.0.0.1:%1").arg(head->port())},
                                             std::nullopt,
                                             approval,
                                             testing::SeededCompany::kCompanyName,
                                             std::nullopt};
        p.phone = std::make_shared<const head_link::ShellState>(
            head_link::ShellState{key.ref, std::make_shared<device_keys::SoftwareDeviceKeys>(), enrolment, {}, std::nullopt});
        auto headLink = std::make_shared<head_link::HeadLink>(p.phone->key(), enrolment);
        p.link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                        head_link::ShellLinkTimings{std::chrono::milliseconds(100),
                                                                                    std::chrono::milliseconds(10000)});
        return p;
    }

    static void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }

    std::unique_ptr<testing::HeadProgram> head;

private:
    QTemporaryDir m_data;
    std::vector<std::unique_ptr<LinkedPhone>> m_phones;
};

} // namespace tarvo::person::test

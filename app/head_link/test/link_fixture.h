#pragma once

#include "head_link/device_enrolment.h"
#include "head_link/head_locator.h"

#include "testing/enrol/enrol_head.h"
#include "testing/head/test_head.h"
#include "testing/head_link/link_head.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

namespace tarvo::head_link::test {

// A locator whose answer the test sets, counting its finds.
class FixedLocator final : public HeadLocator {
public:
    explicit FixedLocator(QList<Candidate> candidates = {}) : candidates(std::move(candidates)) {}
    [[nodiscard]] QCoro::Task<QList<Candidate>> find() override
    {
        ++finds;
        if (fail)
            throw Error(QStringLiteral("locator failed"));
        co_return QList<Candidate>(candidates);
    }
    QList<Candidate> candidates;
    bool fail = false;
    int finds = 0;
};

inline Candidate local(quint16 port)
{
    return Candidate{QStringLiteral("127.0.0.1"), port};
}

// Runs the event loop until `done` holds, for at most five seconds.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets every loose end (served sessions, closing channels) finish.
inline void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// A company with its main head serving sessions on loopback, and a till of branch "branch-1"
// certified by that head.
struct LinkCompany {
    testing::EnrolCompany company;
    testing::TestDevice headDevice{std::make_shared<sync::P256SoftwareKey>(company.headKey()), company.headChain()};
    testing::LinkHead head{testing::HeadSetup{headDevice, company.secret(), company.anchor()}};
    std::shared_ptr<sync::P256SoftwareKey> tillKey =
        std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-1")));

    DeviceEnrolment tillEnrolment(QStringList hosts = {}, std::optional<QUrl> relay = std::nullopt) const
    {
        return DeviceEnrolment{company.chainFor(QStringLiteral("till-1"), tillKey->publicKey(), sync::DeviceRole::Staff,
                                                QStringLiteral("branch-1")),
                               company.anchor(),
                               company.secret(),
                               std::move(hosts),
                               std::move(relay),
                               std::nullopt,
                               std::nullopt,
                               std::nullopt};
    }

    // Another head of the same company, certified for a branch by the owner.
    testing::TestDevice branchHead(const QString& id, const QString& branch) const
    {
        auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(id));
        return testing::TestDevice{key, company.chainFor(id, key->publicKey(), sync::DeviceRole::Head, branch)};
    }
};

} // namespace tarvo::head_link::test

#pragma once

#include "core/json.h"
#include "sync/identity/certificates.h"
#include "testing/head/test_call_server.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tarvo::sync {
class Replica;
}

namespace tarvo::testing {

class EnrolCompany;
class TestEnrolHead;

// The device on the other end of a call session, as its certificate names it.
struct HeadCaller {
    QString device;
    sync::DeviceRole role = sync::DeviceRole::Member;
    QString person;
    QString branch;

    static HeadCaller of(const sync::DeviceCertificate& certificate);
    bool isOwner() const { return role == sync::DeviceRole::Owner; }
    // Owners and admins manage the company.
    bool manages() const { return role == sync::DeviceRole::Owner || role == sync::DeviceRole::Admin; }
};

class HeadServices;

// One call or command as a feature's handler sees it.
struct HeadRequest {
    ReceivedCall call;
    HeadCaller caller;
    HeadServices* services = nullptr;

    const Json& arguments() const { return call.arguments; }
};

// The remote calls and commands the test head answers, by feature. Each feature adds its
// methods in its own file under services/ (see services/services.h) and keeps its state in a
// JSON document of its own in the head's data folder, so a restarted head serves the same data.
//
// Calls on one session are answered one at a time, in the order they came. A handler answers by
// returning the result, or refuses by throwing CallFailed (code and message reach the device);
// any other failure reaches the device as "failed". A command whose signature does not verify is
// refused as "forbidden" before any handler sees it.
class HeadServices {
public:
    using Handler = std::function<Json(const HeadRequest&)>;
    // For handlers that wait (writing the head's replica, say). Pass a free coroutine function:
    // a capturing lambda must never be a coroutine.
    using AsyncHandler = std::function<QCoro::Task<Json>(HeadRequest)>;

    HeadServices(QString dataFolder, const EnrolCompany* company, std::shared_ptr<sync::Replica> replica,
                 TestEnrolHead* enrol);
    HeadServices(const HeadServices&) = delete;
    HeadServices& operator=(const HeadServices&) = delete;

    void on(const QString& method, Handler handler);
    void onAsync(const QString& method, AsyncHandler handler);
    bool answers(const QString& method) const;

    // Runs the handler of the request's method; CallFailed("unknown") when no feature has it.
    [[nodiscard]] QCoro::Task<Json> answer(HeadRequest request);

    // A feature's state document ({} the first time); save() writes it whole after a change.
    Json& state(const QString& feature);
    void save(const QString& feature);

    // Pushes a change notice with these topics to every device with an open call session.
    void publish(const QStringList& topics);
    // The sessions publish reaches; the serving loop adds each one as it opens.
    void attach(const std::shared_ptr<TestCallServer>& server);
    int attachedSessions() const;

    // Rows of one of the head replica's tables (column name to value), for features that read
    // what the tills sent; none until the program sets the reader.
    using RowReader = std::function<QList<Json>(const QString& table)>;
    void setRowReader(RowReader reader) { m_rowReader = std::move(reader); }
    QList<Json> rows(const QString& table) const { return m_rowReader ? m_rowReader(table) : QList<Json>{}; }

    const EnrolCompany& company() const { return *m_company; }
    // The head's replica of the company (the tills' tables); writes reach the tills on their sync.
    sync::Replica& replica() const { return *m_replica; }
    TestEnrolHead& enrolment() const { return *m_enrol; }
    const QString& dataFolder() const { return m_dataFolder; }

private:
    QString statePath(const QString& feature) const;

    QString m_dataFolder;
    const EnrolCompany* m_company;
    std::shared_ptr<sync::Replica> m_replica;
    TestEnrolHead* m_enrol;
    QHash<QString, AsyncHandler> m_handlers;
    QHash<QString, Json> m_states;
    std::vector<std::weak_ptr<TestCallServer>> m_sessions;
    RowReader m_rowReader;
};

// Serves the calls of one session until the device ends it.
[[nodiscard]] QCoro::Task<void> serveCalls(HeadServices* services, std::shared_ptr<TestCallServer> server);

// Throws the refusals every feature uses.
[[noreturn]] void refuse(const QString& code, const QString& message);
// Refuses a caller that is not an owner or admin ("forbidden").
void requireManager(const HeadRequest& request);
// Refuses a call that came without a valid signature where the method is a command ("invalid").
void requireCommand(const HeadRequest& request);

} // namespace tarvo::testing

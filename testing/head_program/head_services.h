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
#include <optional>
#include <vector>

namespace tarvo::sync {
class EnrolmentQr;
class Replica;
class SqliteDatabase;
}

namespace tarvo::testing {

class EnrolCompany;
class TestEnrolHead;
struct EnrolOffer;
struct HeadOutcome;

// The device on the other end of a call session, as its certificate names it.
struct HeadCaller {
    QString device;
    sync::DeviceRole role = sync::DeviceRole::Member;
    QString person;
    QString branch;
    // The device's certified public key.
    QByteArray key;

    static HeadCaller of(const sync::DeviceCertificate& certificate);
    bool isOwner() const { return role == sync::DeviceRole::Owner; }
    // Owners and admins manage the company.
    bool manages() const { return role == sync::DeviceRole::Owner || role == sync::DeviceRole::Admin; }
};

class HeadServices;

// A branch of the company this head serves.
struct HeadBranch {
    QString id;
    QString name;
};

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

    // Devices this head no longer serves: every call from one is refused ("forbidden"). Kept
    // with the head's state.
    void revoke(const QString& device);
    bool isRevoked(const QString& device);

    // Where devices enrol with this head's codes, and the session port they use afterwards; the
    // program sets them once it listens.
    void setEnrolmentAddress(QString address, quint16 sessionPort);
    // Issues a one-time enrolment code for `offer` (on `head`, this head's enrolment when none)
    // that names this head's enrolment address and session port.
    sync::EnrolmentQr issueCode(EnrolOffer offer, TestEnrolHead* head = nullptr);
    // Where short join codes are met: given a code's text and the offer of the enrolment it hands
    // over, it waits for the device at the relay. A head without one offers no short codes.
    using ShortCodeHost = std::function<void(const QString& text, const EnrolOffer& offer)>;
    void setShortCodeHost(ShortCodeHost host);
    bool offersShortCodes() const { return bool(m_shortCodeHost); }
    void hostShortCode(const QString& text, const EnrolOffer& offer);
    // Tells the features that listen when a device has enrolled with one of this head's codes.
    void onEnrolled(std::function<void(const HeadOutcome&)> listener);
    void enrolled(const HeadOutcome& outcome);
    // Tells the features that listen when a device opened a session (for calls or to sync).
    void onSession(std::function<void(const sync::DeviceCertificate&)> listener);
    void sessionOpened(const sync::DeviceCertificate& device);

    const EnrolCompany& company() const { return *m_company; }
    // The company's branches (the seeded company's one branch until the program names others).
    const QList<HeadBranch>& branches() const { return m_branches; }
    void setBranches(QList<HeadBranch> branches) { m_branches = std::move(branches); }
    std::optional<HeadBranch> branch(const QString& id) const;
    // The head's replica of the company (the tills' tables); writes reach the tills on their sync.
    sync::Replica& replica() const { return *m_replica; }
    // The database under the replica, for reading the tills' tables; set by whoever opened it.
    void setDatabase(sync::SqliteDatabase* database) { m_database = database; }
    sync::SqliteDatabase& database() const;
    TestEnrolHead& enrolment() const { return *m_enrol; }
    const QString& dataFolder() const { return m_dataFolder; }

private:
    QString statePath(const QString& feature) const;

    QString m_dataFolder;
    const EnrolCompany* m_company;
    std::shared_ptr<sync::Replica> m_replica;
    sync::SqliteDatabase* m_database = nullptr;
    TestEnrolHead* m_enrol;
    QList<HeadBranch> m_branches;
    QHash<QString, AsyncHandler> m_handlers;
    QHash<QString, Json> m_states;
    QString m_enrolmentAddress;
    quint16 m_sessionPort = 0;
    ShortCodeHost m_shortCodeHost;
    std::vector<std::function<void(const HeadOutcome&)>> m_enrolledListeners;
    std::vector<std::function<void(const sync::DeviceCertificate&)>> m_sessionListeners;
    std::vector<std::weak_ptr<TestCallServer>> m_sessions;
};

// Serves the calls of one session until the device ends it.
[[nodiscard]] QCoro::Task<void> serveCalls(HeadServices* services, std::shared_ptr<TestCallServer> server);

// A text value of a request, blanks at both ends removed; none when absent, null or blank.
std::optional<QString> trimmedText(const Json& object, const char* key);
// A text, or null for none.
Json textOrNull(const std::optional<QString>& text);

// Throws the refusals every feature uses.
[[noreturn]] void refuse(const QString& code, const QString& message);
// Refuses a caller that is not an owner or admin ("forbidden").
void requireManager(const HeadRequest& request);
// Refuses a call that came without a valid signature where the method is a command ("invalid").
void requireCommand(const HeadRequest& request);

} // namespace tarvo::testing

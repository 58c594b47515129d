/*
 * Routes the calls of device sessions to the features' handlers and turns each outcome into an
 * answer. serveCalls takes one call at a time, wraps it in a HeadRequest and awaits answer, which
 * finds the handler and checks signature and revocation before running it. Plain handlers are
 * stored in the asynchronous shape, so both kinds share that path. Feature state is read from its
 * JSON file on first use, kept in memory and written back by save. Sessions are held weakly, so
 * publish reaches only those whose server still exists.
 */
#include "testing/head_program/head_services.h"

#include "core/error.h"
#include "sync/transport/call_client.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/test_head_program.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarvo::testing {

namespace {

// Adapts a plain handler to the one shape the services keep.
QCoro::Task<Json> runPlain(HeadServices::Handler handler, HeadRequest request)
{
    // Both parameters are taken by value and so live in the coroutine's own frame. What the
    // handler throws comes out where the task is awaited.
    co_return handler(request);
}

} // namespace

HeadCaller HeadCaller::of(const sync::DeviceCertificate& certificate)
{
    HeadCaller caller;
    caller.device = certificate.device;
    caller.role = certificate.role;
    // No person or branch in the certificate becomes an empty string, so handlers test for empty.
    caller.person = certificate.person.value_or(QString());
    caller.branch = certificate.branch.value_or(QString());
    caller.key = certificate.key;
    return caller;
}

// The company and the enrolment head are borrowed and must outlive this object. Without an
// enrolment head, issueCode works only when it is given one.
HeadServices::HeadServices(QString dataFolder, const EnrolCompany* company, std::shared_ptr<sync::Replica> replica,
                           TestEnrolHead* enrol)
    : m_dataFolder(std::move(dataFolder)),
      m_company(company),
      m_replica(std::move(replica)),
      m_enrol(enrol),
      m_branches{{SeededCompany::kBranch, SeededCompany::kBranchName}}
{
}

std::optional<HeadBranch> HeadServices::branch(const QString& id) const
{
    for (const HeadBranch& branch : m_branches)
        if (branch.id == id)
            return branch;
    return std::nullopt;
}

// Registering a method a second time replaces its handler, here and in onAsync.
void HeadServices::on(const QString& method, Handler handler)
{
    // A free coroutine bound to its arguments, never a capturing coroutine lambda.
    m_handlers.insert(method, [handler = std::move(handler)](HeadRequest request) { return runPlain(handler, std::move(request)); });
}

void HeadServices::onAsync(const QString& method, AsyncHandler handler)
{
    m_handlers.insert(method, std::move(handler));
}

bool HeadServices::answers(const QString& method) const
{
    return m_handlers.contains(method);
}

// Being a coroutine, it delivers its refusals through the awaited task, where serveCalls catches
// them.
QCoro::Task<Json> HeadServices::answer(HeadRequest request)
{
    const auto found = m_handlers.constFind(request.call.method);
    if (found == m_handlers.constEnd())
        throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("This head does not answer ") + request.call.method);
    // A plain call passes whatever its signature; methods that need a command check that with
    // requireCommand.
    if (request.call.isCommand && !request.call.signatureValid)
        throw sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("The command's signature does not verify"));
    // Checked on every call, so a revocation also takes hold on sessions that are already open.
    if (isRevoked(request.caller.device))
        throw sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("This device has been revoked"));
    request.services = this;
    // The copy keeps the handler alive while its task is suspended, even if a later registration
    // changes m_handlers.
    const AsyncHandler handler = found.value();
    auto answering = handler(std::move(request));
    co_return co_await std::move(answering);
}

namespace {
const QString kDevicesState = QStringLiteral("devices");
} // namespace

void HeadServices::revoke(const QString& device)
{
    // This reference survives the calls to isRevoked and save, since both look up the same
    // document, which is loaded by now.
    Json& devices = state(kDevicesState);
    if (!devices.contains("revoked"))
        devices["revoked"] = Json::array();
    // Revoking a device twice leaves one entry and writes nothing the second time.
    if (!isRevoked(device)) {
        devices["revoked"].push_back(device);
        save(kDevicesState);
    }
}

bool HeadServices::isRevoked(const QString& device)
{
    const Json& devices = state(kDevicesState);
    if (!devices.contains("revoked"))
        return false;
    for (const Json& revoked : devices.at("revoked")) {
        if (revoked.is_string() && json::fromUtf8(revoked.get_ref<const std::string&>()) == device)
            return true;
    }
    return false;
}

void HeadServices::setEnrolmentAddress(QString address, quint16 sessionPort)
{
    m_enrolmentAddress = std::move(address);
    m_sessionPort = sessionPort;
}

sync::EnrolmentQr HeadServices::issueCode(EnrolOffer offer, TestEnrolHead* head)
{
    // A head passed in wins over this head's own enrolment.
    TestEnrolHead* issuer = head ? head : m_enrol;
    if (!issuer || m_enrolmentAddress.isEmpty())
        throw StateError(QStringLiteral("This head does not enrol devices"));
    // Company, root, head, token and role are taken over from the issued code; the address and
    // session port are replaced by the ones from setEnrolmentAddress.
    const sync::EnrolmentQr issued = issuer->issue(std::move(offer));
    // Enrolment runs on its own port; sessions afterwards on the program's port.
    return sync::EnrolmentQr(issued.company(), issued.root(), issued.head(), {m_enrolmentAddress}, issued.token(),
                             issued.role(), m_sessionPort);
}

void HeadServices::setShortCodeHost(ShortCodeHost host)
{
    m_shortCodeHost = std::move(host);
}

void HeadServices::hostShortCode(const QString& text, const EnrolOffer& offer)
{
    if (!m_shortCodeHost)
        throw sync::CallFailed(QStringLiteral("unavailable"), QStringLiteral("This head offers no short codes"));
    m_shortCodeHost(text, offer);
}

void HeadServices::onEnrolled(std::function<void(const HeadOutcome&)> listener)
{
    m_enrolledListeners.push_back(std::move(listener));
}

// Listeners run in the order they were added. One must not add another from inside the call, as
// growing the vector would break the loop; the same holds for sessionOpened.
void HeadServices::enrolled(const HeadOutcome& outcome)
{
    for (const auto& listener : m_enrolledListeners)
        listener(outcome);
}

void HeadServices::onSession(std::function<void(const sync::DeviceCertificate&)> listener)
{
    m_sessionListeners.push_back(std::move(listener));
}

void HeadServices::sessionOpened(const sync::DeviceCertificate& device)
{
    for (const auto& listener : m_sessionListeners)
        listener(device);
}

// The feature name goes into the path as it is, so it must be a plain file name: "devices" gives
// state/devices.json in the data folder.
QString HeadServices::statePath(const QString& feature) const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("state/%1.json").arg(feature));
}

// The reference points into m_states. Loading another feature may move the entries, so fetch it
// again after that.
Json& HeadServices::state(const QString& feature)
{
    auto found = m_states.find(feature);
    if (found != m_states.end())
        return found.value();
    // With no file yet, the empty object stays and becomes the feature's first state.
    Json loaded = Json::object();
    QFile file(statePath(feature));
    if (file.open(QIODevice::ReadOnly))
        loaded = json::parse(file.readAll());
    return m_states.insert(feature, std::move(loaded)).value();
}

void HeadServices::save(const QString& feature)
{
    const QString path = statePath(feature);
    // The folder must exist first, because QSaveFile puts its temporary file next to the target.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The target is replaced only by commit, so a failed write leaves the previous document whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // Set before the content is written, so the text is never in a file that others may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(state(feature).dump(2)));
    // An error during write also makes commit fail, so this one check covers both.
    if (!file.commit())
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void HeadServices::publish(const QStringList& topics)
{
    std::erase_if(m_sessions, [](const std::weak_ptr<TestCallServer>& kept) { return kept.expired(); });
    for (const auto& weak : m_sessions) {
        if (auto server = weak.lock()) {
            try {
                server->pushChanged(topics);
            } catch (const std::exception&) {
                // A device that went away mid-push; its session ends on its own.
            }
        }
    }
}

void HeadServices::attach(const std::shared_ptr<TestCallServer>& server)
{
    // Pruned here too, so the list does not keep growing on a head that never publishes.
    std::erase_if(m_sessions, [](const std::weak_ptr<TestCallServer>& kept) { return kept.expired(); });
    m_sessions.push_back(server);
}

int HeadServices::attachedSessions() const
{
    return int(std::count_if(m_sessions.begin(), m_sessions.end(), [](const auto& weak) { return !weak.expired(); }));
}

QCoro::Task<void> serveCalls(HeadServices* services, std::shared_ptr<TestCallServer> server)
{
    // Attached before the first call is read, so a notice published while that call runs reaches
    // this session too.
    services->attach(server);
    services->sessionOpened(server->session().device());
    const HeadCaller caller = HeadCaller::of(server->session().device());
    while (true) {
        auto next = server->nextCall(std::nullopt);
        const std::optional<ReceivedCall> call = co_await std::move(next);
        // Without a call the session is over. Returning gives up this share of the server, and its
        // entry in the sessions list expires once no one else holds it.
        if (!call)
            co_return;
        HeadRequest request{*call, caller, services};
        // Caught from the specific to the general: a refusal keeps its own code, other failures
        // become "failed", and the loop goes on to the next call.
        try {
            auto answering = services->answer(std::move(request));
            const Json result = co_await std::move(answering);
            server->answer(call->id, result);
        } catch (const sync::CallFailed& e) {
            server->answerError(call->id, e.code(), e.message());
        } catch (const Error& e) {
            server->answerError(call->id, QStringLiteral("failed"), e.message());
        } catch (const std::exception& e) {
            server->answerError(call->id, QStringLiteral("failed"), QString::fromUtf8(e.what()));
        }
    }
}

void refuse(const QString& code, const QString& message)
{
    throw sync::CallFailed(code, message);
}

std::optional<QString> trimmedText(const Json& object, const char* key)
{
    const std::optional<QString> text = json::optString(object, key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

Json textOrNull(const std::optional<QString>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

sync::SqliteDatabase& HeadServices::database() const
{
    if (!m_database)
        throw StateError(QStringLiteral("This head keeps no database"));
    return *m_database;
}

void requireManager(const HeadRequest& request)
{
    if (!request.caller.manages())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only an owner or an admin may do this"));
}

// Together with the signature check in answer, passing this means the request is a command whose
// signature verified.
void requireCommand(const HeadRequest& request)
{
    if (!request.call.isCommand)
        refuse(QStringLiteral("invalid"), QStringLiteral("%1 must be sent as a signed command").arg(request.call.method));
}

} // namespace tarvo::testing

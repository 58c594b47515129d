/*
 * Stores receipt files and expense claims, lists the claims to their owner or to a manager, and
 * records payment. A file has to be put first, because a claim names its receipt by the hash that
 * call returned and is refused if the file is not there. Raising the approval request settles a
 * new claim's first status, and the outcome handler registered at the end brings a later decision
 * back to it. The handlers share one state document and change it in place, so a change has to be
 * followed by a save.
 */
#include "core/base64.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/services/services.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>

namespace tarvo::testing {

// The "expense" area of the test head: everyone's claims and the files stored with them. A claim
// that an active approval flow governs waits for it ("in_progress"); without a flow it is
// approved at once, and then waits to be marked paid. Files are kept by the SHA-256 of their
// bytes, so storing the same photo twice keeps it once. Its state is one document: {"claims",
// "files", "next", "done"} ("done": the command ids already handled, so a retried claim makes no
// second one).
namespace {

const QString kExpenseFeature = QStringLiteral("expense");
// Submissions and the outcome handler must use this same kind, since it is what links a decision
// to the claims here.
const QString kClaimKind = QStringLiteral("expense.claim");
// The largest file the head keeps.
constexpr qsizetype kMaxFileBytes = 8 * 1024 * 1024;

// Hands out the shared state by reference and fills it on first use. The presence of "claims"
// stands for all four keys, which is why they are set together and the other functions read them
// without checking.
Json& expenseStateOf(HeadServices& services)
{
    Json& state = services.state(kExpenseFeature);
    if (!state.contains("claims")) {
        state["claims"] = Json::array();
        state["files"] = Json::object();
        state["next"] = 1;
        state["done"] = Json::object();
        services.save(kExpenseFeature);
    }
    return state;
}

void expenseChanged(HeadServices& services)
{
    saveAndPublish(services, kExpenseFeature);
}

// The result points into the claims array, so it must not be kept across an append, which can move
// the elements. Ids are compared as JSON values: a missing id arrives as null and matches no
// claim, as stored ids are strings.
Json* findClaim(Json& state, const Json& id)
{
    for (Json& claim : state["claims"]) {
        if (claim.at("id") == id)
            return &claim;
    }
    return nullptr;
}

// Builds the copy of a claim that leaves the head. The person is added only for the manager's
// list, and the name only if a person record is found.
Json view(HeadServices& services, const Json& claim, bool everyone)
{
    Json shown = Json::object();
    shown["id"] = claim.at("id");
    if (everyone) {
        shown["person"] = claim.at("person");
        if (const Json* person = personRecord(services, json::getString(claim, "person")))
            shown["name"] = person->at("name");
    }
    // Reading with at throws on a missing key, so every stored claim needs all six, which is why
    // an unpaid one holds a null "paid_at".
    for (const char* key : {"day", "amount", "category", "note", "status", "paid_at"})
        shown[key] = claim.at(key);
    // The stored status can lag behind the approval, so a waiting claim shows the approval's
    // current status. Only the copy changes; the stored claim stays as it is.
    if (shown.at("status") == "in_progress" && claim.at("approval").is_string()) {
        if (const auto status = approvalStatusOf(services, json::getString(claim, "approval")))
            shown["status"] = *status;
    }
    // Lists say only whether there is a receipt. The file itself is fetched by its own call.
    shown["receipt"] = claim.at("receipt").is_string();
    return shown;
}

Json putFile(const HeadRequest& request)
{
    Json& state = expenseStateOf(*request.services);
    const QString mime = json::optString(request.arguments(), "mime").value_or(QString());
    if (mime != QLatin1String("image/jpeg") && mime != QLatin1String("image/png") && mime != QLatin1String("application/pdf"))
        refuse(QStringLiteral("invalid"), QStringLiteral("Files of type %1 are not kept").arg(mime));
    QByteArray bytes;
    try {
        bytes = base64::decode(json::optString(request.arguments(), "data").value_or(QString()));
    } catch (const Error&) {
        refuse(QStringLiteral("invalid"), QStringLiteral("The file is not standard Base64"));
    }
    // The limit applies to the decoded bytes: 8,388,608 are kept and one more is refused. Missing
    // data decodes to nothing and is refused here as well.
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes)
        refuse(QStringLiteral("invalid"), QStringLiteral("A file holds 1 byte to 8 MiB"));
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Putting the same bytes again writes to the same key, so the type given last is the one kept.
    state["files"][json::toUtf8Strict(hash)] = Json{{"mime", mime}, {"data", base64::encode(bytes)}};
    // Saved without a change notice, because no list changes until a claim names the file.
    request.services->save(kExpenseFeature);
    return Json{{"hash", hash}};
}

// Every check comes before the id is taken and the approval raised, so a refused claim leaves no
// trace. The code relies on refuse not returning.
Json claim(const HeadRequest& request)
{
    requireCommand(request);
    HeadServices& services = *request.services;
    Json& state = expenseStateOf(services);
    const Json& arguments = request.arguments();
    // A retry of a claim that already reached the head gives the same claim.
    const std::optional<QString> clientId = json::optString(arguments, "client_id");
    // This comes before the checks on the fields, so a retry gets the first answer without being
    // judged again. Without a client id, each call makes a new claim.
    if (clientId && state.at("done").contains(json::toUtf8Strict(*clientId)))
        return state.at("done").at(json::toUtf8Strict(*clientId));

    // A missing day becomes an empty string, which gives an invalid date just as 30 February does,
    // so one test covers both.
    const QDate day = QDate::fromString(json::optString(arguments, "day").value_or(QString()), Qt::ISODate);
    if (!day.isValid())
        refuse(QStringLiteral("invalid"), QStringLiteral("A claim needs the day of the expense"));
    // Only a JSON integer counts: 12.5 and "5000" in quotes are both refused, and nothing is
    // rounded. Zero is accepted.
    const std::optional<qint64> amount = arguments.contains("amount") && arguments.at("amount").is_number_integer()
                                             ? std::optional<qint64>(arguments.at("amount").get<qint64>())
                                             : std::nullopt;
    if (!amount || *amount < 0)
        refuse(QStringLiteral("invalid"), QStringLiteral("A claim needs an amount of whole rupiah"));
    const QString category = json::optString(arguments, "category").value_or(QString());
    if (category.trimmed().isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A claim says what the money was for"));
    const std::optional<QString> receipt = json::optString(arguments, "receipt");
    // A receipt is optional, but a named one must be stored already, because the receipt call
    // later looks it up without a check.
    if (receipt && !state.at("files").contains(json::toUtf8Strict(*receipt)))
        refuse(QStringLiteral("invalid"), QStringLiteral("No stored file %1").arg(*receipt));
    const QString note = json::optString(arguments, "note").value_or(QString());

    // The id is needed first, since the approval request carries it as the way back to this claim.
    const QString id = numberedId(state, QStringLiteral("claim"));
    ApprovalSubmission submission;
    submission.entityType = kClaimKind;
    submission.entityId = id;
    submission.requester = request.caller;
    submission.metadata = Json{{"amount", *amount}, {"category", category}, {"description", note}};
    // Raised before the claim is stored, because the result decides two of its fields. With an
    // approval id the claim starts as "in_progress" and keeps that id; with none it starts as
    // "approved".
    const std::optional<QString> approval = raiseApprovalRequest(services, submission);
    state["claims"].push_back(Json{{"id", id},
                                   {"person", callerPerson(request)},
                                   {"day", day.toString(Qt::ISODate)},
                                   {"amount", *amount},
                                   {"category", category},
                                   {"note", note},
                                   {"status", approval ? "in_progress" : "approved"},
                                   {"paid_at", nullptr},
                                   {"receipt", receipt ? Json(*receipt) : Json(nullptr)},
                                   {"approval", approval ? Json(*approval) : Json(nullptr)}});
    Json answer{{"id", id}};
    if (approval)
        answer["pending"] = *approval;
    // Recorded before the save below, so the claim and its handled command are stored together.
    // Saved apart, an interruption between them could let a retry make a second claim.
    if (clientId)
        state["done"][json::toUtf8Strict(*clientId)] = answer;
    expenseChanged(services);
    return answer;
}

Json markPaid(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    Json& state = expenseStateOf(services);
    Json* found = findClaim(state, request.arguments().value("id", Json()));
    if (!found)
        refuse(QStringLiteral("invalid"), QStringLiteral("No such claim"));
    // The check uses the view, so a claim still stored as "in_progress" can be paid once its
    // approval says "approved". Payment then writes that status to the stored claim.
    const Json shown = view(services, *found, false);
    if (shown.at("status") != "approved")
        refuse(QStringLiteral("invalid"), QStringLiteral("Only an approved claim is paid"));
    // A paid claim keeps the status "approved", so only "paid_at" tells it apart. A second payment
    // is refused and the first time stands.
    if (!found->at("paid_at").is_null())
        refuse(QStringLiteral("conflict"), QStringLiteral("The claim has been paid already"));
    (*found)["status"] = "approved";
    (*found)["paid_at"] = toIsoUtc(QDateTime::currentDateTimeUtc());
    expenseChanged(services);
    return Json::object();
}

Json receipt(const HeadRequest& request)
{
    Json& state = expenseStateOf(*request.services);
    Json* found = findClaim(state, request.arguments().value("id", Json()));
    // Someone else's claim gets the same refusal as an unknown id, so a person who is not a
    // manager cannot learn that it exists.
    if (!found || (!request.caller.manages() && json::getString(*found, "person") != callerPerson(request)))
        refuse(QStringLiteral("invalid"), QStringLiteral("No such claim"));
    if (!found->at("receipt").is_string())
        refuse(QStringLiteral("invalid"), QStringLiteral("The claim has no receipt"));
    // Returns the stored entry as putFile wrote it, with the type and the bytes in Base64.
    return state.at("files").at(json::toUtf8Strict(json::getString(*found, "receipt")));
}

} // namespace

void addExpenseServices(HeadServices& services)
{
    services.on(QStringLiteral("files.put"), putFile);
    services.on(QStringLiteral("expense.me"), [](const HeadRequest& request) {
        Json mine = Json::array();
        for (const Json& claim : expenseStateOf(*request.services).at("claims")) {
            // The filter uses the caller's own person, not an argument, so this list cannot be
            // asked for on behalf of another.
            if (json::getString(claim, "person") == callerPerson(request))
                mine.push_back(view(*request.services, claim, false));
        }
        return mine;
    });
    services.on(QStringLiteral("expense.claims"), [](const HeadRequest& request) {
        requireManager(request);
        Json everyone = Json::array();
        for (const Json& claim : expenseStateOf(*request.services).at("claims"))
            everyone.push_back(view(*request.services, claim, true));
        return everyone;
    });
    services.on(QStringLiteral("expense.claim"), claim);
    services.on(QStringLiteral("expense.markPaid"), markPaid);
    services.on(QStringLiteral("expense.receipt"), receipt);
    // A claim decided in the approvals takes the decision's outcome.
    onApprovalOutcome(kClaimKind, [](HeadServices& head, const Json& approval, bool approved) {
        applyApprovalOutcome(head, kExpenseFeature, "claims", approval, approved);
    });
}

} // namespace tarvo::testing

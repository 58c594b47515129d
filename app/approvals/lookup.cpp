/*
 * Turns the head's answers on approvals into a lookup that puts requests into words. read()
 * fetches the answers one after another and passes them to fromAnswers(), which parses them, drops
 * approver certificates that do not verify and keeps one certificate for a person. After that the
 * lookup only answers questions from its own lists. For the labels and values of the program's own
 * kinds of change it turns to the text table first, and for other kinds it uses the head's words.
 * Names come from fixed words, then certificates, then the people list.
 */
#include "approvals/lookup.h"

#include "approvals/approval_strings.h"
#include "approvals/approvals_log.h"
#include "sync/transport/call_client.h"

#include "core/iso_time.h"
#include "core/local_dates.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarvo::approvals {

namespace {

QList<ApprovalActionKind> readActions(const Json& answer)
{
    QList<ApprovalActionKind> actions;
    for (const Json& element : json::asArray(answer, "approval.actions")) {
        const Json& object = json::asObject(element, "action");
        ApprovalActionKind kind;
        kind.method = json::getString(object, "method");
        kind.label = json::getString(object, "label");
        const Json& fields = json::getObject(object, "context_fields");
        // The order of this walk becomes the order of kind.fields, which facts() follows, and so
        // decides which three facts summary() shows. A label that is not a string fails the whole
        // answer.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            kind.fields.append({json::fromUtf8(it.key()), json::asString(it.value(), it.key())});
        actions.append(std::move(kind));
    }
    return actions;
}

QList<sync::ApprovalCertificate> readCertificates(const Json& answer)
{
    QList<sync::ApprovalCertificate> certificates;
    // A malformed entry fails the whole list here, unlike a well-formed one that does not verify,
    // which verifyApprovers() drops alone.
    for (const Json& element : json::asArray(answer, "approval.approvers"))
        certificates.append(sync::ApprovalCertificate::fromJson(element));
    return certificates;
}

QList<QPair<QString, QString>> readFlows(const Json& answer)
{
    QList<QPair<QString, QString>> flows;
    for (const Json& element : json::asArray(answer, "approval.flows")) {
        const Json& object = json::asObject(element, "flow");
        flows.append({json::getString(object, "id"), json::getString(object, "name")});
    }
    return flows;
}

// Walks the list from its end: each person takes its place where the walk first meets it, and
// its certificate is replaced by every later one of the walk, so it ends with the certificate
// nearest the start of the list.
QList<QPair<QString, sync::ApprovalCertificate>> byPerson(const QList<sync::ApprovalCertificate>& certificates)
{
    // A list and not a hash, since the order of people matters. For certificates A1, B1, A2
    // (persons A and B) the walk meets A2, B1, A1: A takes the first place, B the second, and A1
    // then replaces A2, giving A with A1, B with B1.
    QList<QPair<QString, sync::ApprovalCertificate>> approvers;
    for (auto it = certificates.crbegin(); it != certificates.crend(); ++it) {
        auto found = std::find_if(approvers.begin(), approvers.end(),
                                  [&](const auto& entry) { return entry.first == it->person; });
        if (found == approvers.end())
            approvers.append({it->person, *it});
        else
            found->second = *it;
    }
    return approvers;
}

QCoro::Task<Json> flowsOf(ApprovalBackend* backend)
{
    try {
        auto calling = backend->call(QStringLiteral("approval.flows"));
        // The await must stay inside the try: a failed call throws where its task is awaited, so
        // returning the task itself would let "forbidden" past the handler.
        co_return co_await std::move(calling);
    } catch (const sync::CallFailed& e) {
        if (e.code() != QLatin1String("forbidden"))
            throw;
    }
    // Reached only after "forbidden". The empty array reads as a list without flows, so flowName()
    // finds none and the rest of the lookup still works.
    co_return Json::array();
}

} // namespace

VerifiedApprovers verifyApprovers(const sync::TrustAnchor& anchor, const QList<sync::ApprovalCertificate>& certificates)
{
    sync::ApprovalDirectory directory(anchor);
    QList<bool> accepted(certificates.size(), false);
    QStringList reasons(certificates.size());
    // An issuer may come after what it issued: go round until a round adds nothing.
    for (bool added = true; added;) {
        // Suppose B was issued by A and the list is B, A. Round one refuses B and adds A, round
        // two adds B, round three adds nothing and ends the loop. Every round but the last accepts
        // at least one certificate, so n certificates take at most n + 1 rounds.
        added = false;
        for (qsizetype i = 0; i < certificates.size(); ++i) {
            if (accepted[i])
                continue;
            try {
                directory.add(certificates[i]);
                accepted[i] = true;
                added = true;
            } catch (const sync::ApprovalRejected& e) {
                // Overwritten in each round, so the log gives the latest refusal and not an early
                // one that only meant the issuer had not been added yet.
                reasons[i] = e.message();
            }
        }
    }
    QList<sync::ApprovalCertificate> verified;
    for (qsizetype i = 0; i < certificates.size(); ++i) {
        const sync::ApprovalCertificate& certificate = certificates[i];
        // Being added is not enough: the directory must also give an entry for the device. This is
        // asked only after the rounds, when the directory is complete.
        if (accepted[i] && !directory[certificate.device])
            reasons[i] = QStringLiteral("Its chain does not reach the root");
        else if (accepted[i]) {
            verified.append(certificate);
            continue;
        }
        qCWarning(lcApprovals).noquote() << QStringLiteral("Approver certificate of %1 (device %2) left out: %3")
                                                .arg(certificate.person, certificate.device, reasons[i]);
    }
    return VerifiedApprovers{std::move(verified), std::move(directory)};
}

QCoro::Task<std::shared_ptr<const ApprovalLookup>> ApprovalLookup::read(ApprovalBackend* backend)
{
    auto askingActions = backend->call(QStringLiteral("approval.actions"));
    const Json actions = co_await std::move(askingActions);
    auto askingApprovers = backend->call(QStringLiteral("approval.approvers"));
    const Json approvers = co_await std::move(askingApprovers);
    Json flows = Json::array();
    // Anyone else skips the call and keeps the empty array, so flow names are simply absent for
    // them.
    if (backend->isOwner() || backend->holdsApprovalKey()) {
        auto askingFlows = flowsOf(backend);
        flows = co_await std::move(askingFlows);
    }
    QHash<QString, QString> people;
    // Only the names are optional. The calls above stand outside this try, so their failures end
    // the read, while here an empty map makes name() fall back to the id.
    try {
        auto naming = backend->personNames();
        people = co_await std::move(naming);
    } catch (const std::exception& e) {
        qCInfo(lcApprovals).noquote() << "Requesters are shown without names; the people list was not read:" << e.what();
    }
    co_return std::make_shared<const ApprovalLookup>(fromAnswers(backend->anchor(), actions, approvers, flows, std::move(people)));
}

ApprovalLookup ApprovalLookup::fromAnswers(const sync::TrustAnchor& anchor, const Json& actions, const Json& approvers,
                                           const Json& flows, QHash<QString, QString> people)
{
    ApprovalLookup lookup;
    lookup.m_companyId = anchor.company;
    lookup.m_actions = readActions(actions);
    // Verification comes before the grouping by person. The other way round, a refused certificate
    // near the start of the list could displace a good one of the same person, who would then be
    // missing altogether.
    lookup.m_approvers = byPerson(verifyApprovers(anchor, readCertificates(approvers)).certificates);
    lookup.m_flows = readFlows(flows);
    lookup.m_people = std::move(people);
    return lookup;
}

// The pointer leads into this lookup's own list, so it must not outlive the lookup. Null means the
// head did not list the method; of duplicates the first wins.
const ApprovalActionKind* ApprovalLookup::action(const QString& method) const
{
    for (const ApprovalActionKind& kind : m_actions)
        if (kind.method == method)
            return &kind;
    return nullptr;
}

std::optional<QString> ApprovalLookup::flowName(const QString& flowId) const
{
    for (const auto& [id, name] : m_flows)
        if (id == flowId)
            return name;
    return std::nullopt;
}

const sync::ApprovalCertificate* ApprovalLookup::approver(const QString& personId) const
{
    for (const auto& entry : m_approvers)
        if (entry.first == personId)
            return &entry.second;
    return nullptr;
}

namespace {

// The kinds of change this program itself sends for approval. Their labels, the labels of their
// fields and of the values it knows come from the program's own table, so that they read in the
// person's language whatever language the head writes its labels in; any other kind keeps the
// head's words.
bool isOwnKind(const QString& method)
{
    return ApprovalStrings::instance().contains(QStringLiteral("kind.") + method);
}

QString ownFieldLabel(const QString& field, const QString& headLabel)
{
    const QString key = QStringLiteral("field.") + field;
    return ApprovalStrings::instance().contains(key) ? tApproval(key) : headLabel;
}

// A value of one of the program's own kinds: a known word in the person's language, a moment or
// a day in the one date form, anything else as `show` writes it.
QString ownValue(const QString& field, const Json& value)
{
    if (!value.is_string())
        return ApprovalLookup::show(value);
    const QString text = json::fromUtf8(value.get_ref<const std::string&>());
    // Field "punch" with text "in" gives "value.punch.in", shown as "Masuk" or "Clock-in". The
    // field is part of the key, so "in" under another field is not translated by that row.
    const QString word = QStringLiteral("value.") + field + QLatin1Char('.') + text;
    if (ApprovalStrings::instance().contains(word))
        return tApproval(word);
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (day.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        // The pattern checks only the shape: "2024-02-30" matches but is no real day, so it is
        // shown as it came.
        return date.isValid() ? formatDate(date) : text;
    }
    // Ten characters of date put the "T" at index 10. The size is tested first because indexing
    // past the end is not allowed; text that does not parse falls through unchanged.
    if (text.size() > 10 && text[10] == QLatin1Char('T'))
        if (const std::optional<QDateTime> moment = tryParseIso(text))
            return formatDateTime(*moment);
    return text;
}

} // namespace

QString ApprovalLookup::actionLabel(const QString& method) const
{
    if (isOwnKind(method))
        return tApproval(QStringLiteral("kind.") + method);
    const ApprovalActionKind* kind = action(method);
    return kind ? kind->label : method;
}

QString ApprovalLookup::fieldLabel(const QString& method, const QString& field) const
{
    const ApprovalActionKind* kind = action(method);
    // Starts as the bare field name, so an unlisted field still gets a label. For an own kind a
    // "field." row then replaces it, even when the head lists no such kind.
    QString label = field;
    if (kind)
        for (const auto& [name, headLabel] : kind->fields)
            if (name == field)
                label = headLabel;
    return isOwnKind(method) ? ownFieldLabel(field, label) : label;
}

QString ApprovalLookup::name(const QString& id) const
{
    if (id == QLatin1String("system"))
        return tApproval(QStringLiteral("name.system"));
    if (id.startsWith(QLatin1String("head-")))
        return tApproval(QStringLiteral("name.head"));
    // Asked before the people list, so a name from a verified certificate wins over the one in
    // that list.
    if (const sync::ApprovalCertificate* certificate = approver(id))
        return certificate->name;
    return m_people.value(id, id);
}

QList<RequestFact> ApprovalLookup::facts(const ApprovalRequest& request) const
{
    QList<RequestFact> facts;
    const ApprovalActionKind* kind = action(request.entityType);
    if (!kind || !request.metadata || !request.metadata->is_object())
        return facts;
    const bool own = isOwnKind(request.entityType);
    for (const auto& [field, label] : kind->fields) {
        const auto it = request.metadata->find(json::toUtf8Strict(field));
        // A missing field is skipped, but one that is present with null goes on and is shown as
        // "-".
        if (it == request.metadata->end())
            continue;
        if (own)
            facts.append({ownFieldLabel(field, label), ownValue(field, *it)});
        else
            facts.append({label, show(*it)});
    }
    return facts;
}

QString ApprovalLookup::summary(const ApprovalRequest& request) const
{
    QStringList parts;
    // mid() copes with fewer than three facts, and none gives an empty text. An own kind with name
    // "Kopi" and price 15000 reads "Name: Kopi, Price: 15000" in English.
    for (const RequestFact& fact : facts(request).mid(0, 3))
        parts.append(fact.label + QStringLiteral(": ") + fact.value);
    return parts.join(QStringLiteral(", "));
}

QString ApprovalLookup::show(const Json& value)
{
    if (value.is_boolean())
        return tApproval(value.get<bool>() ? QStringLiteral("value.yes") : QStringLiteral("value.no"));
    if (value.is_null())
        return QStringLiteral("-");
    // Text is taken out before the dump below, which would put it in quotes and escape characters
    // in it.
    if (value.is_string())
        return json::fromUtf8(value.get_ref<const std::string&>());
    return QString::fromUtf8(json::dump(value));
}

} // namespace tarvo::approvals

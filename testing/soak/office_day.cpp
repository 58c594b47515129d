/*
 * Plays the office work of a shop day through the same backends the pages use and then compares
 * the outcome with what was planned. Asking fixes, per person, the leave date, the claim amount
 * and the owner's future verdicts in m_asked; deciding looks those verdicts up, and both checks
 * measure devices and head against them. Actions go through the m_tries callback, which may run
 * one again, so anything that must outlast a single try is created outside the action. The order
 * is flows first, then asking and posting, then reading and deciding, then the device check, and
 * the head check on its files last. Mismatches go to the m_difference callback and do not stop the
 * run.
 */
#include "testing/soak/office_day.h"

#include "approvals/model.h"
#include "approvals/pending_decision.h"
#include "core/error.h"
#include "core/json.h"
#include "expense/expense_reads.h"
#include "expense/expense_records.h"
#include "leave/leave_reads.h"
#include "leave/leave_records.h"
#include "news/announcement_records.h"
#include "news/announcements_labels.h"
#include "news/announcements_reads.h"
#include "testing/head_program/services/approvals.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

namespace tarvo::testing::soak {

namespace {

const QString kLeaveKind = QStringLiteral("leave.request");
const QString kClaimKind = QStringLiteral("expense.claim");
// Used both for the arguments that are counted and for the claim that is sent; the two must agree,
// or a claim already at the head would not be recognised as the same.
const QString kClaimCategory = QStringLiteral("Transport");
// The checks find posts by title alone, so the titles must differ from each other.
const QStringList kPostTitles{QStringLiteral("Stock take on Saturday"), QStringLiteral("New opening hours")};

// Serves claims and approval requests as well as leave: the checks compare all three with these
// two words.
QString finalLeaveStatus(bool approved)
{
    return approved ? QStringLiteral("approved") : QStringLiteral("rejected");
}

// The ask form's send: counted first, so a try whose answer was lost is not made twice.
QCoro::Task<qsizetype> countLeave(std::shared_ptr<leave::LeaveBackend> backend, Json args)
{
    // Reads the person's own overview and counts the requests in it that match the arguments about
    // to be sent.
    auto reading = leave::readOverview(std::move(backend));
    const leave::LeaveOverview mine = co_await std::move(reading);
    co_return leave::sameRequests(mine.requests, args);
}

// Hands sendOnce two closures, one that counts equal requests and one that sends. The parameters
// are taken by value so that they live in the coroutine's frame while it is suspended, and the
// state is shared with the caller so that a later try sees what an earlier one left there.
QCoro::Task<void> askLeave(std::shared_ptr<leave::LeaveBackend> backend, std::shared_ptr<person_ui::SendOnceState> sent,
                           Json args)
{
    std::function<QCoro::Task<qsizetype>()> count = [backend, args] { return countLeave(backend, args); };
    std::function<QCoro::Task<void>()> send = [backend, args] {
        return leave::sendCommand(backend, QStringLiteral("leave.request"), args);
    };
    auto sending = person_ui::sendOnce(std::move(sent), args, std::move(count), std::move(send));
    co_await std::move(sending);
}

// The claim form's send, the same way.
QCoro::Task<void> claimExpense(std::shared_ptr<expense::ExpenseBackend> backend,
                               std::shared_ptr<person_ui::SendOnceState> sent, QDate day, qint64 amount, QString note)
{
    // These arguments serve the counting and tell sendOnce what is being sent, while sendClaim
    // below takes the separate values. Both must be built from the same day, amount, category and
    // note.
    const Json args = expense::claimArgs(day, amount, kClaimCategory, note, std::nullopt);
    std::function<QCoro::Task<qsizetype>()> count = [backend, args] { return expense::countSameClaims(backend, args); };
    std::function<QCoro::Task<void>()> send = [backend, day, amount, note] {
        return expense::sendClaim(backend, day, amount, kClaimCategory, note, std::nullopt);
    };
    auto sending = person_ui::sendOnce(std::move(sent), args, std::move(count), std::move(send));
    co_await std::move(sending);
}

// The post form's "Publish" of a new post.
QCoro::Task<void> publishPost(std::shared_ptr<news::AnnouncementsBackend> backend,
                              std::shared_ptr<person_ui::SendOnceState> sent, Json payload)
{
    // The content given to sendOnce carries the publish flag, but the count compares the plain
    // payload, and savePost receives the flag as its last argument.
    Json content = payload;
    content["publish"] = true;
    std::function<QCoro::Task<qsizetype>()> count = [backend, payload] { return news::countSamePosts(backend, payload); };
    std::function<QCoro::Task<void>()> save = [backend, payload] { return news::savePost(backend, QString(), payload, true); };
    auto sending = person_ui::sendOnce(std::move(sent), std::move(content), std::move(count), std::move(save));
    co_await std::move(sending);
}

// The feed page: each unread post opened marks it read.
QCoro::Task<void> readFeed(std::shared_ptr<news::AnnouncementsBackend> backend, std::shared_ptr<int> opened)
{
    auto reading = news::readFeed(backend);
    const QList<news::FeedPost> posts = co_await std::move(reading);
    for (const news::FeedPost& post : posts) {
        // Skipping read posts lets a repeated try go on where the last one stopped, since it
        // fetches the feed afresh.
        if (post.read)
            continue;
        auto marking = news::markRead(backend, post.id);
        co_await std::move(marking);
        // Raised only once the mark has been answered. The counter belongs to the caller, so posts
        // counted before a failure stay counted in the next try.
        ++*opened;
    }
}

QCoro::Task<void> saveFlow(approvals::ApprovalBackend* approvals, Json flow)
{
    auto saving = approvals->command(QStringLiteral("approval.saveFlow"), Json{{"flow", std::move(flow)}});
    co_await std::move(saving);
}

// A file that cannot be opened gives an empty object. The lists looked up in it are then absent,
// and checkHead reports each expected item as present 0 times instead of stopping.
Json readStateFile(const QString& folder, const QString& feature)
{
    QFile file(QDir(folder).filePath(feature + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return json::parse(file.readAll());
}

} // namespace

OfficeDay::OfficeDay(std::function<void(const QString&)> difference, PersonTries tries)
    : m_difference(std::move(difference)), m_tries(std::move(tries))
{
}

QCoro::Task<void> OfficeDay::setUp(OfficeDevice* owner, approvals::ApprovalBackend* approvals)
{
    const QList<std::pair<QString, QString>> flows{{QStringLiteral("Leave"), kLeaveKind},
                                                   {QStringLiteral("Expense claims"), kClaimKind}};
    for (const auto& [name, kind] : flows) {
        // The flow's second argument is the kind with its dots replaced, for example
        // "leave.request" becomes "leave_request". The replacement works on a copy because the
        // kind itself is still needed as the third argument.
        const Json flow = ownerDecidesFlow(name, QString(kind).replace(u'.', u'_'), kind);
        PersonAction action = [approvals, flow] { return saveFlow(approvals, flow); };
        auto trying = m_tries(owner->person, QStringLiteral("saves the flow ") + name, std::move(action));
        co_await std::move(trying);
    }
}

QCoro::Task<void> OfficeDay::ask(OfficeDevice* staff, int index)
{
    Asked& asked = m_asked[staff->person];
    const QDate today = QDate::currentDate();
    // The index spreads dates, amounts and verdicts over the staff. Index 0 asks for the day 7
    // days ahead and claims 25000, both approved; index 2 gets 9 days and 28000, leave approved
    // and claim rejected; index 5 gets 12 days and 32500, both rejected. Indexes 0 to 5 together
    // cover all four combinations of verdicts.
    const QDate day = today.addDays(7 + index);
    asked.leaveStart = day.toString(Qt::ISODate);
    asked.leaveApproved = index % 2 == 0;
    asked.claimAmount = 25000 + 1500 * index;
    asked.claimApproved = index % 3 != 2;

    // The same day is start and end, so the request is for a single day. The checks later find it
    // again by that start date.
    const Json leaveArgs = leave::requestArgs(QStringLiteral("annual"), day, day, false, QStringLiteral("Family matters"));
    // Created outside the action so that every try of this request shares one state. Made inside,
    // each try would start without knowing that an earlier one may have reached the head.
    auto leaveSent = std::make_shared<person_ui::SendOnceState>();
    std::shared_ptr<leave::LeaveBackend> leaveBackend = staff->leave;
    PersonAction askingLeave = [leaveBackend, leaveSent, leaveArgs] { return askLeave(leaveBackend, leaveSent, leaveArgs); };
    auto asking = m_tries(staff->person, QStringLiteral("asks for leave"), std::move(askingLeave));
    co_await std::move(asking);

    auto claimSent = std::make_shared<person_ui::SendOnceState>();
    std::shared_ptr<expense::ExpenseBackend> expenseBackend = staff->expense;
    const qint64 amount = asked.claimAmount;
    PersonAction claiming = [expenseBackend, claimSent, today, amount] {
        return claimExpense(expenseBackend, claimSent, today, amount, QStringLiteral("Parking at the supplier"));
    };
    auto sending = m_tries(staff->person, QStringLiteral("claims an expense"), std::move(claiming));
    co_await std::move(sending);
    // Set only when both sends have come back without an exception. The checks skip a person for
    // whom it is still false, while decideRound needs just the entry and its verdicts, so a
    // request that did arrive can still be decided.
    asked.asked = true;
}

QCoro::Task<void> OfficeDay::post(OfficeDevice* owner)
{
    for (const QString& title : kPostTitles) {
        const Json payload = news::postPayload(title, QStringLiteral("%1: details at the till.").arg(title),
                                               {news::Audience::everyone()}, false, std::nullopt);
        auto sent = std::make_shared<person_ui::SendOnceState>();
        std::shared_ptr<news::AnnouncementsBackend> backend = owner->news;
        PersonAction posting = [backend, sent, payload] { return publishPost(backend, sent, payload); };
        auto trying = m_tries(owner->person, QStringLiteral("posts news"), std::move(posting));
        co_await std::move(trying);
        // Noted after the publishing has come back, so the checks expect only titles whose posting
        // finished.
        m_posts << title;
    }
}

QCoro::Task<void> OfficeDay::read(OfficeDevice* staff)
{
    auto opened = std::make_shared<int>(0);
    std::shared_ptr<news::AnnouncementsBackend> backend = staff->news;
    PersonAction reading = [backend, opened] { return readFeed(backend, opened); };
    auto trying = m_tries(staff->person, QStringLiteral("reads the news"), std::move(reading));
    co_await std::move(trying);
    // Adds to what earlier calls counted. Someone who opened nothing still gets an entry of 0,
    // which is why the checks test for a value above zero and not for the presence of the person.
    m_reads[staff->person] += *opened;
}

QCoro::Task<void> OfficeDay::decide(OfficeDevice* owner, approvals::ApprovalBackend* approvals)
{
    // Counted here and not in decideRound, so tries repeated within one call remain a single round
    // in the summary.
    ++m_rounds;
    PersonAction deciding = [this, owner, approvals] { return decideRound(owner, approvals); };
    auto trying = m_tries(owner->person, QStringLiteral("decides what waits"), std::move(deciding));
    co_await std::move(trying);
}

// One look at the inbox as the approvals page shows it, every waiting request decided from its
// request page, then the claims list's "Mark paid" on each approved claim not yet paid. Run
// again after a failure, it decides and pays only what still waits.
QCoro::Task<void> OfficeDay::decideRound(OfficeDevice* owner, approvals::ApprovalBackend* approvals)
{
    auto askingInbox = approvals->call(QStringLiteral("approval.inbox"), Json::object());
    const Json inbox = co_await std::move(askingInbox);
    QSet<QString> seen;
    for (const Json& entry : json::asArray(inbox, "approval.inbox")) {
        const approvals::ApprovalRequest request = approvals::ApprovalRequest::fromJson(json::getObject(entry, "request"));
        // An id that turns up more than once in the inbox is decided only the first time; a second
        // decision would also inflate m_decided.
        if (seen.contains(request.id))
            continue;
        seen.insert(request.id);
        const auto asked = m_asked.constFind(request.requesterId);
        // Only the two kinds of this day, from people who have an entry in m_asked, are decided.
        // Anything else is reported and left waiting, because there is no planned verdict for it.
        if (asked == m_asked.constEnd() || (request.entityType != kLeaveKind && request.entityType != kClaimKind)) {
            m_difference(QStringLiteral("the owner's inbox holds %1 of %2 that nobody asked for")
                             .arg(request.entityType, request.requesterId));
            continue;
        }
        // The verdict was fixed when the person asked. For index 1 the leave is rejected (1 % 2 is
        // 1) and the claim approved (1 % 3 is 1).
        const bool approve = request.entityType == kLeaveKind ? asked->leaveApproved : asked->claimApproved;
        const approvals::ApprovalActionType action =
            approve ? approvals::ApprovalActionType::approved : approvals::ApprovalActionType::rejected;
        // The request is read again by its id, and the decision is built from that reading and not
        // from the inbox entry. Only a rejection carries a written comment.
        auto reading = approvals::PendingDecision::read(approvals, request.id);
        const approvals::PendingDecision pending = co_await std::move(reading);
        const approvals::ApprovalDecision decision = pending.decision(
            approvals::DecisionChoice{action, approve ? std::nullopt : std::optional<QString>(QStringLiteral("Not this time"))},
            approvals->me(), QDateTime::currentDateTimeUtc());
        auto sending = approvals::signAndSend(approvals, decision, pending.reason(action));
        co_await std::move(sending);
        ++m_decided;
    }
    // Read after the decisions, so that claims approved in the loop above can be paid in the same
    // round. Claims already paid are passed over, which keeps a repeated try from paying them
    // again.
    auto readingClaims = expense::readClaims(owner->expense, QStringLiteral("expense.claims"));
    const QList<expense::ExpenseClaim> claims = co_await std::move(readingClaims);
    for (const expense::ExpenseClaim& claim : claims) {
        if (claim.status != QLatin1String("approved") || claim.paid)
            continue;
        auto paying = expense::markPaid(owner->expense, claim.id);
        // A true result means the payment itself waits for approval. setUp saves flows only for
        // leave requests and expense claims, so that counts as a difference.
        if (co_await std::move(paying))
            m_difference(QStringLiteral("the payment of claim %1 waits for an approval nobody set up").arg(claim.id));
        ++m_paid;
    }
}

QCoro::Task<void> OfficeDay::checkDevices(QList<OfficeDevice*> staff, OfficeDevice* owner)
{
    for (OfficeDevice* device : staff) {
        const auto asked = m_asked.constFind(device->person);
        // A person whose asking did not finish is passed over entirely, including the feed check
        // further down.
        if (asked == m_asked.constEnd() || !asked->asked)
            continue;
        auto readingLeave = leave::readOverview(device->leave);
        const leave::LeaveOverview overview = co_await std::move(readingLeave);
        int requests = 0;
        for (const leave::LeaveRequest& request : overview.requests) {
            // The start date picks out this day's request; others in the overview are ignored.
            if (request.start != asked->leaveStart)
                continue;
            ++requests;
            if (request.status != finalLeaveStatus(asked->leaveApproved))
                m_difference(QStringLiteral("%1's phone shows their leave from %2 as %3; the owner decided %4")
                                 .arg(device->person, asked->leaveStart, request.status, finalLeaveStatus(asked->leaveApproved)));
        }
        // Exactly one is right: 0 means the request was lost, 2 that a repeated try sent it twice.
        if (requests != 1)
            m_difference(QStringLiteral("%1's phone shows their leave from %2 %3 times")
                             .arg(device->person, asked->leaveStart)
                             .arg(requests));

        auto readingClaims = expense::readClaims(device->expense, QStringLiteral("expense.me"));
        const QList<expense::ExpenseClaim> claims = co_await std::move(readingClaims);
        int found = 0;
        for (const expense::ExpenseClaim& claim : claims) {
            // Claims are recognised by their amount, which differs for each index because it grows
            // by 1500 per step.
            if (claim.amount != asked->claimAmount)
                continue;
            ++found;
            const QString wanted = finalLeaveStatus(asked->claimApproved);
            // Paid has to equal approved, since the owner pays each approved claim. The claim of
            // 28000 from index 2 must be rejected and unpaid, while the 25000 from index 0 must be
            // approved and paid.
            if (claim.status != wanted || claim.paid != asked->claimApproved)
                m_difference(QStringLiteral("%1's phone shows claim %2 as %3%4; the owner decided %5%6")
                                 .arg(device->person, claim.id, claim.status, claim.paid ? QStringLiteral(", paid") : QString(),
                                      wanted, asked->claimApproved ? QStringLiteral(", paid") : QString()));
        }
        if (found != 1)
            m_difference(QStringLiteral("%1's phone shows their claim of %2 %3 times")
                             .arg(device->person)
                             .arg(asked->claimAmount)
                             .arg(found));

        auto readingFeed = news::readFeed(device->news);
        const QList<news::FeedPost> feed = co_await std::move(readingFeed);
        // Each title must appear once and be marked read, so this expects the person to have read
        // the feed after the last post was made.
        for (const QString& title : std::as_const(m_posts)) {
            int shown = 0;
            for (const news::FeedPost& post : feed) {
                if (post.title != title)
                    continue;
                ++shown;
                if (!post.read)
                    m_difference(QStringLiteral("%1's phone shows \"%2\" unread after they opened it").arg(device->person, title));
            }
            if (shown != 1)
                m_difference(QStringLiteral("%1's phone shows \"%2\" %3 times").arg(device->person, title).arg(shown));
        }
    }

    // The owner's read receipts: each reader once, with the time they read it.
    auto readingAdministration = news::readAdministration(owner->news);
    const news::NewsAdministration administration = co_await std::move(readingAdministration);
    for (const QString& title : std::as_const(m_posts)) {
        QStringList ids;
        for (const news::AdminPost& post : administration.posts)
            if (post.title == title)
                ids << post.id;
        // The receipts are fetched by post id, so without exactly one post of this title there is
        // no single id to ask for and the receipts are not checked.
        if (ids.size() != 1) {
            m_difference(QStringLiteral("the owner's news list holds \"%1\" %2 times").arg(title).arg(ids.size()));
            continue;
        }
        auto readingReceipts = news::readReceipts(owner->news, ids.first());
        const QList<news::ReadReceipt> receipts = co_await std::move(readingReceipts);
        // Entries are counted separately from the read flag, so that a person listed twice is told
        // apart from one who is listed once but unread.
        QHash<QString, int> entries;
        QHash<QString, bool> hasRead;
        for (const news::ReadReceipt& receipt : receipts) {
            ++entries[receipt.personId];
            hasRead[receipt.personId] = receipt.read;
        }
        for (OfficeDevice* device : staff) {
            // The count covers all posts together: whoever opened at least one is expected in the
            // receipts of every title, and whoever opened none is left out.
            if (m_reads.value(device->person) == 0)
                continue;
            if (entries.value(device->person) != 1)
                m_difference(QStringLiteral("the receipts of \"%1\" list %2 %3 times")
                                 .arg(title, device->person)
                                 .arg(entries.value(device->person)));
            else if (!hasRead.value(device->person))
                m_difference(QStringLiteral("the receipts of \"%1\" say %2 has not read it").arg(title, device->person));
        }
    }
}

// Works on the stored files alone, without any backend, and walks m_asked instead of a list of
// devices. What it finds is held to the same verdicts as in checkDevices, so a fault that only the
// head or only a phone shows can be told apart.
void OfficeDay::checkHead(const QString& stateFolder)
{
    const Json leaveState = readStateFile(stateFolder, QStringLiteral("leave"));
    const Json expenseState = readStateFile(stateFolder, QStringLiteral("expense"));
    const Json approvalState = readStateFile(stateFolder, QStringLiteral("approvals"));
    const Json newsState = readStateFile(stateFolder, QStringLiteral("announcements"));
    for (auto asked = m_asked.constBegin(); asked != m_asked.constEnd(); ++asked) {
        if (!asked->asked)
            continue;
        const QString& person = asked.key();
        int requests = 0;
        if (const Json* list = json::optArray(leaveState, "requests")) {
            for (const Json& request : *list) {
                if (json::optString(request, "person") != person || json::optString(request, "start") != asked->leaveStart)
                    continue;
                ++requests;
                const QString status = json::optString(request, "status").value_or(QString());
                if (status != finalLeaveStatus(asked->leaveApproved))
                    m_difference(QStringLiteral("the head holds %1's leave from %2 as %3; the owner decided %4")
                                     .arg(person, asked->leaveStart, status, finalLeaveStatus(asked->leaveApproved)));
            }
        }
        if (requests != 1)
            m_difference(QStringLiteral("%1's leave from %2 is at the head %3 times").arg(person, asked->leaveStart).arg(requests));

        int claims = 0;
        if (const Json* list = json::optArray(expenseState, "claims")) {
            for (const Json& claim : *list) {
                if (json::optString(claim, "person") != person || json::optInt(claim, "amount") != asked->claimAmount)
                    continue;
                ++claims;
                const QString status = json::optString(claim, "status").value_or(QString());
                // The stored claim is taken as paid when "paid_at" exists and is not null; the
                // null test comes second because at() needs the key to be there.
                const bool paid = claim.contains("paid_at") && !claim.at("paid_at").is_null();
                if (status != finalLeaveStatus(asked->claimApproved) || paid != asked->claimApproved)
                    m_difference(QStringLiteral("the head holds %1's claim of %2 as %3%4")
                                     .arg(person)
                                     .arg(asked->claimAmount)
                                     .arg(status, paid ? QStringLiteral(", paid") : QString()));
            }
        }
        if (claims != 1)
            m_difference(QStringLiteral("%1's claim of %2 is at the head %3 times").arg(person).arg(asked->claimAmount).arg(claims));

        // Each asked once through the approvals, and ended as decided.
        for (const QString& kind : {kLeaveKind, kClaimKind}) {
            // Each kind has its own verdict, and each must have raised exactly one approval
            // request for the person. A request sent twice would show here as 2 even if the leave
            // or claim list held it once.
            const bool approved = kind == kLeaveKind ? asked->leaveApproved : asked->claimApproved;
            int raised = 0;
            if (const Json* list = json::optArray(approvalState, "requests")) {
                for (const Json& request : *list) {
                    if (json::optString(request, "requester_id") != person || json::optString(request, "entity_type") != kind)
                        continue;
                    ++raised;
                    const QString status = json::optString(request, "status").value_or(QString());
                    if (status != finalLeaveStatus(approved))
                        m_difference(QStringLiteral("the head's approval of %1's %2 is %3").arg(person, kind, status));
                }
            }
            if (raised != 1)
                m_difference(QStringLiteral("%1's %2 went through the approvals %3 times").arg(person, kind).arg(raised));
        }
    }

    // News: each post once, published, read by everyone who opened it.
    for (const QString& title : std::as_const(m_posts)) {
        QStringList ids;
        if (const Json* posts = json::optArray(newsState, "posts"))
            for (const Json& post : *posts)
                if (json::optString(post, "title") == title && json::optString(post, "status") == QStringLiteral("published"))
                    ids << json::getString(post, "id");
        if (ids.size() != 1) {
            m_difference(QStringLiteral("\"%1\" is published at the head %2 times").arg(title).arg(ids.size()));
            continue;
        }
        const Json* reads = json::optObject(newsState, "reads");
        // Reads are kept by post id and, below that, by person. If the post has no entry at all,
        // everyone who opened a post is reported as lacking a receipt.
        const Json* readers = reads ? json::optObject(*reads, json::toUtf8Strict(ids.first())) : nullptr;
        for (auto it = m_reads.constBegin(); it != m_reads.constEnd(); ++it)
            if (it.value() > 0 && (!readers || !readers->contains(json::toUtf8Strict(it.key()))))
                m_difference(QStringLiteral("the head has no receipt of %1 for \"%2\"").arg(it.key(), title));
    }
}

QStringList OfficeDay::summary() const
{
    int reads = 0;
    for (int opened : m_reads)
        reads += opened;
    int asked = 0;
    for (const Asked& a : m_asked)
        asked += a.asked ? 1 : 0;
    // The first placeholder appears twice and both are filled by the same number, as a person
    // counts as having asked only when leave and claim have both been sent.
    return {QStringLiteral("Office: %1 leave requests and %1 claims asked, %2 decided under the flows in %3 round(s), "
                           "%4 claims paid; %5 news posts, %6 opened")
                .arg(asked)
                .arg(m_decided)
                .arg(m_rounds)
                .arg(m_paid)
                .arg(m_posts.size())
                .arg(reads)};
}

} // namespace tarvo::testing::soak

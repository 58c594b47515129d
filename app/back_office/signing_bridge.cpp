/*
 * Turns text messages from the back office's page into signed approval decisions and answers the
 * page by running a script in it. A message passes an own-page check, parsing and a busy check;
 * then the pending approval is read, a person confirms it, the decision is signed and sent, and
 * the page is checked again before it gets the answer. The coroutines share one state object
 * through a shared pointer, so a running decision does not depend on the bridge object staying
 * alive.
 */
#include "back_office/signing_bridge.h"

#include "back_office/back_office_log.h"
#include "sync/transport/call_client.h"

#include <QRegularExpression>

namespace tarvo::back_office {

using sync::CallFailed;

namespace {

FormatError notAnAsk()
{
    return FormatError(QStringLiteral("Not an ask Tarvo takes"));
}

Json parseJson(const QString& text)
{
    return json::parse(text.toUtf8());
}

} // namespace

// Every value other than approved gives "rejected", so a further action would need its own case
// here.
QString bridgeActionName(BridgeAction action)
{
    return action == BridgeAction::approved ? QStringLiteral("approved") : QStringLiteral("rejected");
}

// "req:42" passes; an empty text, "a b" and a text of 129 characters do not.
bool BridgeAsk::isId(const QString& text)
{
    // Anchored to the whole text: "$" alone would also match before a final line feed.
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._:-]{1,128}")));
    return rule.match(text).hasMatch();
}

// Checks run in a fixed order: JSON, shape, ids, action, comment. The first one to fail decides
// the message, which receiveOn passes on to the page.
BridgeAsk BridgeAsk::parse(const QString& text)
{
    Json value;
    try {
        value = parseJson(text);
    } catch (const FormatError&) {
        throw FormatError(QStringLiteral("Not JSON"));
    }
    if (!value.is_object())
        throw notAnAsk();
    const auto id = value.find("id");
    const auto type = value.find("type");
    const auto request = value.find("request");
    const auto input = value.find("input");
    // Each end() test stands before the use of its iterator, and is_string() before get_ref, which
    // throws on another type.
    if (id == value.end() || !id->is_string() || type == value.end() || !type->is_string() ||
        type->get_ref<const std::string&>() != "decide" || request == value.end() || !request->is_string() ||
        input == value.end() || !input->is_object())
        throw notAnAsk();
    BridgeAsk ask;
    ask.id = json::asString(*id);
    ask.request = json::asString(*request);
    if (!isId(ask.id) || !isId(ask.request))
        throw notAnAsk();

    const auto action = input->find("action");
    // A missing action or one that is not a string becomes empty text and so ends in "Approve or
    // reject".
    const std::string actionText = action != input->end() && action->is_string() ? action->get<std::string>() : std::string();
    if (actionText == "approved")
        ask.action = BridgeAction::approved;
    else if (actionText == "rejected")
        ask.action = BridgeAction::rejected;
    else if (actionText == "delegated")
        throw FormatError(QStringLiteral("Delegate from Tarvo's own approvals"));
    else
        throw FormatError(QStringLiteral("Approve or reject"));

    // Comments that are missing or not a string are ignored, not refused. The limit applies after
    // trimming: "  ok  " counts as 2 and is kept as "ok", while blank text leaves the field unset.
    if (const auto comments = input->find("comments"); comments != input->end() && comments->is_string()) {
        const QString trimmed = json::asString(*comments).trimmed();
        if (trimmed.size() > kCommentLimit)
            throw FormatError(QStringLiteral("The comment is too long"));
        if (!trimmed.isEmpty())
            ask.comments = trimmed;
    }
    return ask;
}

// Finds whom to answer when parse has refused the message: {"id":"a1","type":"other"} is no valid
// ask but still gives "a1". Without a valid id there is nothing to address a refusal to.
std::optional<QString> BridgeAsk::idOf(const QString& text)
{
    try {
        const Json value = parseJson(text);
        if (!value.is_object())
            return std::nullopt;
        const auto id = value.find("id");
        if (id == value.end() || !id->is_string())
            return std::nullopt;
        const QString found = json::asString(*id);
        if (!isId(found))
            return std::nullopt;
        return found;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Json bridgeRefused(const QString& code, const std::optional<QString>& message)
{
    Json answer{{"ok", false}, {"code", code}};
    if (message)
        answer["message"] = *message;
    return answer;
}

// Both arguments are dumped as JSON, which quotes and escapes them for use as script literals. The
// && guard makes the script do nothing on a page that has not defined the function.
QString replyScript(const QString& id, const Json& answer)
{
    QString script = QStringLiteral("window.tarvoShellReply && window.tarvoShellReply(") +
        QString::fromUtf8(json::dump(Json(id))) + QStringLiteral(", ") + QString::fromUtf8(json::dump(answer)) +
        QStringLiteral(");");
    // JSON allows these two line separators raw inside strings, but older JavaScript engines end
    // the line there. They are replaced after dumping, so that the added backslash is not escaped
    // again.
    script.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    script.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return script;
}

struct SigningBridge::State {
    std::shared_ptr<BridgeApprovals> approvals;
    Confirm confirm;
    OnOwnPage onOwnPage;
    Run run;
    // Not owned: it must outlive every running decision, since it is read only at signing.
    const Clock* clock = nullptr;
    bool busy = false;
};

namespace {

using BridgeState = SigningBridge::State;

// Answers the page; a failure to build or run the script is ignored.
QCoro::Task<void> answerPage(std::shared_ptr<BridgeState> state, QString id, Json answer)
{
    try {
        auto running = state->run(replyScript(id, answer));
        co_await std::move(running);
    } catch (const std::exception& e) {
        qCInfo(lcBackOffice).noquote() << "The back office's page did not take an answer:" << failureText(e);
    }
}

// The answer for a failure of the head's calls: a call failure with its code and message, any other
// as "failed" with its text.
Json refusalOf(std::exception_ptr failure)
{
    // Handlers are tried in order, so CallFailed comes first to keep its own code.
    try {
        std::rethrow_exception(failure);
    } catch (const CallFailed& e) {
        return bridgeRefused(e.code(), e.message());
    } catch (const std::exception& e) {
        return bridgeRefused(QStringLiteral("failed"), failureText(e));
    } catch (...) {
        return bridgeRefused(QStringLiteral("failed"), QStringLiteral("An unknown failure"));
    }
}

QCoro::Task<bool> onOwnPage(std::shared_ptr<BridgeState> state)
{
    auto asking = state->onOwnPage();
    co_return co_await std::move(asking);
}

QCoro::Task<Json> decideOn(std::shared_ptr<BridgeState> state, BridgeAsk ask)
{
    // This copy keeps one approvals object for the whole decision, even if setApprovals replaces
    // it during a wait.
    const std::shared_ptr<BridgeApprovals> approvals = state->approvals;
    if (!approvals || !approvals->holdsApprovalKey())
        co_return bridgeRefused(QStringLiteral("forbidden"), QStringLiteral("This phone holds no approval key"));

    std::shared_ptr<PendingApproval> pending;
    std::exception_ptr failure;
    try {
        auto reading = approvals->pending(ask.request);
        pending = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return refusalOf(failure);

    // A failure of the sheet itself is not caught: the ask then gets no answer.
    auto confirming = state->confirm(pending, ask);
    const std::optional<BridgeChoice> choice = co_await std::move(confirming);
    if (!choice)
        co_return bridgeRefused(QStringLiteral("cancelled"));

    Json signedDecision;
    bool signedOk = false;
    try {
        // What is signed is the choice made on the sheet, not the action the page asked for, with
        // the time read after the sheet has closed.
        auto signing = approvals->sign(pending, *choice, state->clock->now());
        signedDecision = co_await std::move(signing);
        signedOk = true;
    } catch (const std::exception& e) {
        // The person refused the key's prompt, or the key failed; the reason stays on this device.
        qCInfo(lcBackOffice).noquote() << "A back-office decision was not signed:" << failureText(e);
    }
    if (!signedOk)
        co_return bridgeRefused(QStringLiteral("cancelled"));

    try {
        auto sending = approvals->call(QStringLiteral("approval.decide"), Json{{"decision", std::move(signedDecision)}});
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return refusalOf(failure);
    // The call's result is not read: "ok" means that it ended without an exception.
    co_return Json{{"ok", true}};
}

QCoro::Task<void> receiveOn(std::shared_ptr<BridgeState> state, QString message)
{
    auto checking = onOwnPage(state);
    const bool own = co_await std::move(checking);
    if (!own)
        co_return; // not from the proxy's page: no answer at all

    std::optional<BridgeAsk> ask;
    // Carries the text out of the handler, because co_await is not allowed inside a catch block.
    QString problem;
    try {
        ask = BridgeAsk::parse(message);
    } catch (const FormatError& e) {
        problem = e.message();
    }
    if (!ask) {
        if (const std::optional<QString> id = BridgeAsk::idOf(message)) {
            auto answering = answerPage(state, *id, bridgeRefused(QStringLiteral("invalid"), problem));
            co_await std::move(answering);
        }
        co_return;
    }
    // There is no wait between this test and setting the flag, so a second message on the same
    // thread cannot slip in between.
    if (state->busy) {
        auto answering = answerPage(state, ask->id, bridgeRefused(QStringLiteral("busy"), QStringLiteral("Another decision is open")));
        co_await std::move(answering);
        co_return;
    }

    state->busy = true;
    try {
        auto deciding = decideOn(state, *ask);
        const Json answer = co_await std::move(deciding);
        // The view may have moved to another page while the sheet was open. The answer is then
        // dropped, though the decision may already have been sent.
        auto rechecking = onOwnPage(state);
        const bool stillOwn = co_await std::move(rechecking);
        if (stillOwn) {
            auto answering = answerPage(state, ask->id, answer);
            co_await std::move(answering);
        }
    } catch (const std::exception& e) {
        qCWarning(lcBackOffice).noquote() << "A back-office decision ended without an answer:" << failureText(e);
    }
    // Reached after a caught failure too; otherwise later asks would keep getting "busy".
    state->busy = false;
}

} // namespace

SigningBridge::SigningBridge(std::shared_ptr<BridgeApprovals> approvals, Confirm confirm, OnOwnPage onOwnPage, Run run,
                             const Clock* clock)
    : m_state(std::make_shared<State>())
{
    m_state->approvals = std::move(approvals);
    m_state->confirm = std::move(confirm);
    m_state->onOwnPage = std::move(onOwnPage);
    m_state->run = std::move(run);
    m_state->clock = clock;
}

bool SigningBridge::isBusy() const
{
    return m_state->busy;
}

// Takes effect from the next decision; with null, that decision is answered "forbidden".
void SigningBridge::setApprovals(std::shared_ptr<BridgeApprovals> approvals)
{
    m_state->approvals = std::move(approvals);
}

QCoro::Task<void> SigningBridge::receive(QString message)
{
    return receiveOn(m_state, std::move(message));
}

// Goes straight to the decision, without the page check, the parsing or the busy flag. A failure
// of the sheet reaches the caller.
QCoro::Task<Json> SigningBridge::decide(BridgeAsk ask)
{
    return decideOn(m_state, std::move(ask));
}

} // namespace tarvo::back_office

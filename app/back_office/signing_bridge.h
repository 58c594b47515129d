#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::back_office {

// The two decisions the back office may ask for; delegating is done in the app's own approvals.
enum class BridgeAction { approved, rejected };

// "approved" or "rejected".
QString bridgeActionName(BridgeAction action);

// One decision that the back-office page asks this device to sign.
struct BridgeAsk {
    QString id;
    QString request;
    BridgeAction action = BridgeAction::approved;
    // Trimmed; none when missing, not text or blank. At most kCommentLimit characters.
    std::optional<QString> comments;

    static constexpr qsizetype kCommentLimit = 2000;

    // The ask in the text the page posted; FormatError "Not JSON", "Not an ask Tarvo takes",
    // "Delegate from Tarvo's own approvals", "Approve or reject" or "The comment is too long".
    static BridgeAsk parse(const QString& text);
    // The ask's id when the text is a JSON object whose "id" keeps the id rule.
    static std::optional<QString> idOf(const QString& text);
    // 1 to 128 characters of A-Z, a-z, 0-9, ".", "_", ":" and "-".
    static bool isId(const QString& text);

    bool operator==(const BridgeAsk&) const = default;
};

// What the person chose in the decision sheet.
struct BridgeChoice {
    BridgeAction action = BridgeAction::approved;
    std::optional<QString> comments;
    bool operator==(const BridgeChoice&) const = default;
};

// A request step that waits for this device's decision, as the head described it. What it holds
// belongs to the approvals; the bridge only hands it from reading to confirming to signing.
class PendingApproval {
public:
    virtual ~PendingApproval() = default;
    // The text the approval key's prompt shows when it signs this action ("Approve: ..." or
    // "Reject: ..." and the action label of the request's kind).
    virtual QString reason(BridgeAction action) const = 0;
};

// What the signing bridge needs of this device's approvals: whether it holds an approval key, the
// request waiting for it, the decision signed with the approval key (whose prompt shows the
// pending decision's reason and which the person may refuse), and the head's calls.
class BridgeApprovals {
public:
    virtual ~BridgeApprovals() = default;

    virtual bool holdsApprovalKey() const = 0;
    // The step of the request that waits for this device. CallFailed "forbidden" "This request
    // isn't waiting for your decision." when there is none; other failures of the calls pass on.
    [[nodiscard]] virtual QCoro::Task<std::shared_ptr<PendingApproval>> pending(QString requestId) = 0;
    // The decision for the choice, made by this device's acting person at `at` and signed with
    // the approval key: the signed decision's JSON {decision, key, sig}. Fails when the person
    // refuses the key's prompt or the key fails.
    [[nodiscard]] virtual QCoro::Task<Json> sign(std::shared_ptr<PendingApproval> pending, BridgeChoice choice,
                                                 QDateTime at) = 0;
    // A remote call to the head.
    [[nodiscard]] virtual QCoro::Task<Json> call(QString method, Json arguments) = 0;
};

// {"ok": false, "code": code} with "message" when one is given.
Json bridgeRefused(const QString& code, const std::optional<QString>& message = std::nullopt);

// The script that hands the answer to the page's window.tarvoShellReply(id, answer); the line and
// paragraph separators are escaped, so the script stays one statement.
QString replyScript(const QString& id, const Json& answer);

// Takes the back office's decision asks, one at a time: checks that they come from the proxy's own
// page, has the person confirm in the decision sheet, signs with the approval key, sends the
// decision to the head, and answers the page by running a script in the view. The page never sees
// the key or the signature.
class SigningBridge {
public:
    // Shows the decision sheet for the pending decision, filled in from the ask; the person's
    // choice, or nothing when the sheet was dismissed.
    using Confirm = std::function<QCoro::Task<std::optional<BridgeChoice>>(std::shared_ptr<PendingApproval> pending,
                                                                           BridgeAsk ask)>;
    // Whether the browser view is on the proxy's origin now.
    using OnOwnPage = std::function<QCoro::Task<bool>()>;
    // Runs a script in the browser view.
    using Run = std::function<QCoro::Task<void>(QString script)>;

    // `clock` must outlive the bridge.
    SigningBridge(std::shared_ptr<BridgeApprovals> approvals, Confirm confirm, OnOwnPage onOwnPage, Run run,
                  const Clock* clock = &Clock::system());
    SigningBridge(const SigningBridge&) = delete;
    SigningBridge& operator=(const SigningBridge&) = delete;

    // The page's owner hands a new approvals binding whenever it gets one.
    void setApprovals(std::shared_ptr<BridgeApprovals> approvals);

    // Takes what the page posted. Never fails because of the text; each ask gets at most one
    // answer, and messages that are not from the proxy's page, or that name no usable id, none.
    [[nodiscard]] QCoro::Task<void> receive(QString message);
    // The answer to one ask; every failure of reading, signing and sending becomes a refusal (a
    // failure of the confirmation itself passes on).
    [[nodiscard]] QCoro::Task<Json> decide(BridgeAsk ask);

    bool isBusy() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvo::back_office

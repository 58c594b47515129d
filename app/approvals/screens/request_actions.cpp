/*
 * Offers the buttons a person may use on one approval request and carries each press through to
 * the backend. A press starts a coroutine on a copied Target, which first asks for a text or a
 * person where the action needs one. Comment and cancel then go out as guarded commands, while
 * approve, reject and delegate meet in runDecide, which signs and sends a decision. The page can
 * disappear during any wait, so its pointer is tested again after a dialog or a send before it is
 * used.
 */
#include "approvals/screens/request_actions.h"

#include "approvals/approval_strings.h"
#include "approvals/pending_decision.h"
#include "approvals/screens/approval_widgets.h"

#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/option_row.h"
#include "ui/overlay_host.h"
#include "ui/toast.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvo::approvals {

namespace {

QWidget* buildAsk(ui::RouteCloser<QString> closer, const QString& title, const QString& label)
{
    auto* panel = new DialogPanel(QStringLiteral("approval-ask"), title);
    auto* field = new ui::AppField(label);
    field->setObjectName(QStringLiteral("approval-ask-field"));
    field->setAutofocus(true);
    panel->column()->addWidget(field);
    auto* close = new ui::AppButton(tApproval(QStringLiteral("request.close")), ui::AppButtonVariant::ghost);
    close->setObjectName(QStringLiteral("approval-ask-close"));
    auto* send = new ui::AppButton(tApproval(QStringLiteral("request.send")));
    send->setObjectName(QStringLiteral("approval-ask-send"));
    panel->addAction(close);
    panel->addAction(send);
    QObject::connect(close, &ui::AppButton::clicked, panel, [closer] { closer.dismiss(); });
    // The text is trimmed before it is returned, so a blank field closes with an empty string.
    // That still counts as an answer: the callers stop only when there is no value at all, which
    // is what dismissing gives them.
    const auto sendText = [closer, field] { closer.close(field->text().trimmed()); };
    QObject::connect(send, &ui::AppButton::clicked, panel, sendText);
    QObject::connect(field, &ui::AppField::submitted, panel, sendText);
    panel->setFocusProxy(field->editor());
    return panel;
}

QWidget* buildPicker(ui::RouteCloser<QString> closer, const ApprovalLookup& lookup, const QSet<QString>& excluded)
{
    auto* panel = new DialogPanel(QStringLiteral("approval-pick-approver"), tApproval(QStringLiteral("request.delegateTo")));
    panel->column()->setSpacing(0);
    for (const auto& [person, certificate] : lookup.approvers()) {
        // An excluded person gets no row at all, so if everyone is excluded the panel opens with
        // just its title.
        if (excluded.contains(person))
            continue;
        auto* option = new ui::OptionRow(certificate.name, false);
        option->setObjectName(QStringLiteral("approval-pick-") + person);
        // The handler runs on a click, long after this loop has ended, so it needs its own copy of
        // the id rather than the loop's reference.
        const QString chosen = person;
        QObject::connect(option, &ui::OptionRow::clicked, panel, [closer, chosen] { closer.close(chosen); });
        panel->column()->addWidget(option);
    }
    return panel;
}

// Signs the decision with the approval key and sends it; the head's answer is not used.
QCoro::Task<void> signAndDecide(QPointer<ApprovalBackend> backend, ApprovalDecision decision, QString prompt)
{
    // The backend may be destroyed between the press and this call. The exception travels through
    // the task to whoever awaits it, so a decision that was not sent cannot look like a success.
    if (!backend)
        throw StateError(QStringLiteral("The approval port has gone"));
    auto sending = signAndSend(backend.data(), std::move(decision), std::move(prompt));
    co_await std::move(sending);
}

} // namespace

QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString label)
{
    // The builder may hold references to title and label because both are by-value parameters of
    // this coroutine: they live in its frame until the overlay has answered.
    auto showing = ui::showOverlay<QString>(
        context, [&title, &label](ui::RouteCloser<QString> closer) { return buildAsk(closer, title, label); },
        dialogOverlay(QStringLiteral("approval-ask-route")));
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<QString>> pickApprover(QWidget* context, std::shared_ptr<const ApprovalLookup> lookup,
                                                 QSet<QString> excluded)
{
    auto showing = ui::showOverlay<QString>(
        context, [&lookup, &excluded](ui::RouteCloser<QString> closer) { return buildPicker(closer, *lookup, excluded); },
        dialogOverlay(QStringLiteral("approval-pick-route")));
    co_return co_await std::move(showing);
}

RequestActions::RequestActions(LookupScope& scope, ApprovalRequest request, std::optional<ApprovalRequestStep> mine,
                               QWidget* parent)
    : QWidget(parent), m_scope(scope), m_request(std::move(request)), m_mine(std::move(mine))
{
    setObjectName(QStringLiteral("request-actions"));
    // The layout must be installed before the first addButton call, which adds to layout() without
    // testing it for null.
    new WrapRowLayout(this);
    const auto text = [](const char* key) { return tApproval(QString::fromLatin1(key)); };
    addButton(QStringLiteral("comment"), new ui::AppButton(text("request.comment"), ui::AppButtonVariant::ghost),
              &RequestActions::comment);
    // Cancelling depends on who made the request and the decision buttons on m_mine, independently
    // of each other. A requester with no step of their own gets comment and cancel; another person
    // with a step that cannot be delegated gets comment, reject and approve.
    if (m_request.requesterId == m_scope.backend().me())
        addButton(QStringLiteral("cancel"), new ui::AppButton(text("request.cancel"), ui::AppButtonVariant::ghost),
                  &RequestActions::cancel);
    if (m_mine) {
        if (m_mine->canDelegate)
            addButton(QStringLiteral("delegate"),
                      new ui::AppButton(text("request.delegate"), ui::AppButtonVariant::secondary), &RequestActions::delegate);
        addButton(QStringLiteral("reject"), new ui::AppButton(text("request.reject"), ui::AppButtonVariant::secondary),
                  &RequestActions::reject);
        addButton(QStringLiteral("approve"), new ui::AppButton(text("request.approve")), &RequestActions::approve);
    }
}

// The short action name is the key for button() and shownActions(), while the widget's object name
// carries a prefix: "reject" becomes "request-reject". A new action must also be added to the list
// in shownActions() to be reported there.
void RequestActions::addButton(const QString& action, ui::AppButton* button, void (RequestActions::*run)())
{
    button->setObjectName(QStringLiteral("request-") + action);
    layout()->addWidget(button);
    m_buttons.insert(action, button);
    connect(button, &ui::AppButton::clicked, this, run);
}

ui::AppButton* RequestActions::button(const QString& action) const
{
    // Gives null for an action that was not offered to this person, so callers must test the
    // result.
    return m_buttons.value(action, nullptr);
}

QStringList RequestActions::shownActions() const
{
    QStringList shown;
    for (const char* action : {"comment", "cancel", "delegate", "reject", "approve"}) {
        if (m_buttons.contains(QString::fromLatin1(action)))
            shown.append(QString::fromLatin1(action));
    }
    return shown;
}

RequestActions::Target RequestActions::target()
{
    // The request and the step are copied, so a running coroutine keeps the values from the moment
    // of the press and does not read this widget's members again.
    return Target{&m_scope, m_request, m_mine};
}

void RequestActions::comment()
{
    fireAndForget(runCommented(target(), Commented::comment), QStringLiteral("request comment"));
}

void RequestActions::cancel()
{
    fireAndForget(runCommented(target(), Commented::cancel), QStringLiteral("request cancel"));
}

void RequestActions::delegate()
{
    fireAndForget(runDelegate(target()), QStringLiteral("request delegate"));
}

void RequestActions::reject()
{
    fireAndForget(runReject(target()), QStringLiteral("request reject"));
}

void RequestActions::approve()
{
    // Approving opens no text dialog, so it goes straight to runDecide with neither comments nor a
    // delegate.
    fireAndForget(runDecide(target(), ApprovalActionType::approved, std::nullopt, std::nullopt), QStringLiteral("request approve"));
}

QCoro::Task<void> RequestActions::runCommented(Target target, Commented what)
{
    const bool comment = what == Commented::comment;
    auto asking = askText(target.page, tApproval(comment ? QStringLiteral("request.comment") : QStringLiteral("request.cancel")),
                          tApproval(comment ? QStringLiteral("request.comment") : QStringLiteral("request.reason")));
    const std::optional<QString> text = co_await std::move(asking);
    // An absent text means the dialog was dismissed, and nothing is sent. The page is tested as
    // well because it may have been destroyed while the dialog was open, and the next call
    // dereferences it.
    if (!text || !target.page)
        co_return;
    // A comment names the step that waits for this device, if any.
    Json arguments = comment ? commentArgs(target.request.id, *text, target.mine ? std::optional<QString>(target.mine->id) : std::nullopt)
                             : cancelArgs(target.request.id, *text);
    auto guarded = guardCommand(target.page.data(), target.page->section(),
                                comment ? QStringLiteral("approval.comment") : QStringLiteral("approval.cancel"), std::move(arguments));
    co_await std::move(guarded);
}

QCoro::Task<void> RequestActions::runReject(Target target)
{
    auto asking = askText(target.page, tApproval(QStringLiteral("request.reject")), tApproval(QStringLiteral("request.reason")));
    const std::optional<QString> reason = co_await std::move(asking);
    if (!reason || !target.page)
        co_return;
    // The reason travels as the decision's comments. The target can be moved here because nothing
    // below reads it again.
    auto deciding = runDecide(std::move(target), ApprovalActionType::rejected, reason, std::nullopt);
    co_await std::move(deciding);
}

QCoro::Task<void> RequestActions::runDelegate(Target target)
{
    // Neither this person nor the requester may be picked. With approvers A, B and C, where A is
    // acting and B made the request, only C is listed.
    const QSet<QString> excluded{target.page->backend().me(), target.request.requesterId};
    auto picking = pickApprover(target.page, target.page->sharedLookup(), excluded);
    const std::optional<QString> person = co_await std::move(picking);
    if (!person || !target.page)
        co_return;
    auto deciding = runDecide(std::move(target), ApprovalActionType::delegated, std::nullopt, person);
    co_await std::move(deciding);
}

QCoro::Task<void> RequestActions::runDecide(Target target, ApprovalActionType action, std::optional<QString> comments,
                                            std::optional<QString> delegateTo)
{
    // Without a step there is nothing to decide on, so the call ends silently; the check also
    // protects the read of mine->id below.
    if (!target.page || !target.mine)
        co_return;
    // The port is read once: the decision goes through the binding of this moment.
    QPointer<ApprovalBackend> backend(&target.page->backend());
    const QString what = target.page->lookup().actionLabel(target.request.entityType);
    const ApprovalRequest request = target.request;
    const QString step = target.mine->id;
    // The time is taken before the guard starts, so the decision carries the moment runDecide was
    // entered, and running the lambda again would reuse the same time.
    const QDateTime now = target.page->clock().now();
    // Everything is captured by value, so the lambda does not depend on the page or the target
    // surviving. It is a plain function that returns a task, not a coroutine itself: what it
    // passes to signAndDecide is copied or moved into that coroutine's own frame.
    const std::function<QCoro::Task<void>()> deciding = [backend, what, request, step, now, action, comments, delegateTo] {
        ApprovalDecision decision;
        decision.action = action;
        decision.request = request.id;
        decision.step = step;
        decision.subject = requestSubject(request);
        // The empty actor only avoids dereferencing a backend that has gone. It is never sent,
        // because signAndDecide tests the same pointer and throws first.
        decision.actor = backend ? backend->me() : QString();
        decision.atMs = now.toMSecsSinceEpoch();
        decision.comments = comments;
        decision.delegateTo = delegateTo;
        return signAndDecide(backend, std::move(decision), decisionPrompt(action, what));
    };
    auto guarded = guardApproval(target.page.data(), deciding);
    const bool done = co_await std::move(guarded);
    // Said only while the page is still shown.
    if (done && target.page)
        ui::showAppToast(target.page, tApproval(QStringLiteral("request.recorded")));
}

} // namespace tarvo::approvals

#include "moc_request_actions.cpp"

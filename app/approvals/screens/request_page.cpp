/*
 * Reads one approval request from the head and draws it as a page that reads again on change
 * notices. RequestPage sets up the bar and a watched view; for a load the view calls readFor,
 * which runs readRequestView, and Content::showValue draws the RequestView that comes back. The
 * column of lines and the action bar are both built from that one value, so they agree with each
 * other. Names and labels aren't part of the load: they come from the scope's lookup at the moment
 * of drawing.
 */
#include "approvals/screens/request_page.h"

#include "approvals/approval_strings.h"
#include "approvals/lookup.h"
#include "approvals/pending_decision.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/request_actions.h"
#include "approvals/screens/request_tile.h"

#include "ui/app_bar.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "core/local_dates.h"

#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::approvals {

// The two calls run one after the other, and `backend` is used again after the first answer has
// come, so the port must stay alive until the task ends.
QCoro::Task<RequestView> readRequestView(ApprovalBackend* backend, QString id)
{
    auto asking = backend->call(QStringLiteral("approval.request"), Json{{"id", id}});
    const Json answer = co_await std::move(asking);
    // Parsed before the inbox is asked, so an answer of the wrong shape ends the read here and the
    // second call isn't sent.
    RequestDetail detail = RequestDetail::fromJson(answer);
    std::optional<ApprovalRequestStep> mine;
    // The key is looked at after the first wait, so a key that came or went meanwhile counts as it
    // is now.
    if (backend->holdsApprovalKey()) {
        auto askingInbox = backend->call(QStringLiteral("approval.inbox"), Json::object());
        const Json inbox = co_await std::move(askingInbox);
        mine = waitingStep(inbox, id);
    }
    // Filled by position, so the order here must stay that of RequestView's members. The moves
    // empty `detail`, which isn't read afterwards.
    RequestView view{std::move(detail.request), std::move(detail.steps), std::move(detail.actions), std::move(mine)};
    co_return view;
}

// Builds the text key from "verb." and the action's wire text, so a new action type needs a text
// under its own key. Unlike statusLabel, this doesn't check first that the key exists.
QString actionVerb(ApprovalActionType action)
{
    return tApproval(QStringLiteral("verb.") + wire(action));
}

// A step assigned to A, escalated to B and delegated to C gives C; without the delegate it gives
// B. The result is a person id, which showValue turns into a name with the lookup.
QString stepApprover(const ApprovalRequestStep& step)
{
    if (step.delegatedTo)
        return *step.delegatedTo;
    if (step.escalatedTo)
        return *step.escalatedTo;
    return step.assignedTo;
}

namespace {

// Holds the section in the coroutine's own frame, since the page may be closed while the answer is
// under way. backend() is called inside the coroutine, so the StateError of a port that has gone
// comes out of the task like any failed read.
QCoro::Task<RequestView> readFor(std::shared_ptr<ApprovalSection> section, QString id)
{
    auto reading = readRequestView(&section->backend(), std::move(id));
    co_return co_await std::move(reading);
}

QString shortMoment(const WireTime& time)
{
    return formatDateTime(time.toDateTime());
}

} // namespace

// The loaded request: its lines in one scrolling column and, while it is open, the action bar
// under it.
class RequestPage::Content : public ui::WatchedContent<RequestView> {
public:
    // Lays out the parts that stay from load to load; showValue fills them. The scroll area has
    // the stretch, so the action bar keeps its own height at the bottom.
    Content(RequestPage& page, LookupScope& scope) : m_page(page), m_scope(scope)
    {
        setObjectName(QStringLiteral("request-content"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        m_scroll = pageScroll(QStringLiteral("request-scroll"));
        outer->addWidget(m_scroll, 1);
        // With a holder around it the bar can be replaced, and the whole strip hidden with its
        // margins, without touching the outer layout.
        m_actionsHolder = new QWidget;
        m_actionsHolder->setObjectName(QStringLiteral("request-action-bar"));
        m_actionsLayout = new QVBoxLayout(m_actionsHolder);
        m_actionsLayout->setContentsMargins(16, 8, 16, 16);
        outer->addWidget(m_actionsHolder);
    }

    void showValue(const RequestView& view) override
    {
        const ApprovalLookup& lookup = m_scope.lookup();
        const ApprovalRequest& request = view.request;
        // The kind of change is known only from the loaded request, so the bar has an empty title
        // until the first load. A kind the lookup doesn't know shows as its raw entity type.
        m_page.m_bar->setTitle(lookup.actionLabel(request.entityType));

        // The column is made anew for every load; the scroll position is kept.
        QVBoxLayout* lines = linesColumn(8, 16);
        lines->parentWidget()->setObjectName(QStringLiteral("request-lines"));

        // This one value decides the step count, the notice about the key and the action bar, so
        // the three can't disagree.
        const bool open = !isTerminal(request.status);
        // A final request passes an empty second part, which joinParts drops together with its
        // separator: "From Sari" stands alone, while an open request has the step count after it.
        auto* state = new InfoLine(statusLabel(wire(request.status)),
                                   joinParts({tApproval(QStringLiteral("request.from"), {lookup.name(request.requesterId)}),
                                              open ? tApproval(QStringLiteral("request.stepOf"),
                                                               {QString::number(request.currentStep),
                                                                QString::number(request.totalSteps)})
                                                   : QString()}));
        state->setObjectName(QStringLiteral("request-state"));
        state->setLeading(LeadingMark::icon(statusIcon(request.status)));
        lines->addWidget(state);
        if (request.notes) {
            auto* notes = new InfoLine(*request.notes);
            notes->setObjectName(QStringLiteral("request-notes"));
            lines->addWidget(notes);
        }
        // The order of the two tests matters: backend() throws once the port has gone, and a final
        // request is drawn without asking it.
        if (open && !m_scope.section()->backend().holdsApprovalKey()) {
            // Nothing is decided on a device without an approval key: say where it is.
            auto* elsewhere = new InfoLine(tApproval(QStringLiteral("request.decidedElsewhere")));
            elsewhere->setObjectName(QStringLiteral("request-decided-elsewhere"));
            elsewhere->setLeading(LeadingMark::icon(QStringLiteral("info")));
            lines->addWidget(elsewhere);
        }

        lines->addWidget(sectionHeading(tApproval(QStringLiteral("request.details"))));
        for (const RequestFact& fact : lookup.facts(request)) {
            auto* line = new InfoLine(fact.label);
            line->setObjectName(QStringLiteral("request-fact"));
            line->setDense(true);
            line->setTrailingText(fact.value);
            lines->addWidget(line);
        }

        lines->addWidget(divider());
        lines->addWidget(sectionHeading(tApproval(QStringLiteral("request.steps"))));
        for (const ApprovalRequestStep& step : view.steps) {
            // A step without a name shows the approver alone, as joinParts drops the empty part.
            auto* line = new InfoLine(joinParts({step.name.value_or(QString()), lookup.name(stepApprover(step))}));
            line->setObjectName(QStringLiteral("request-step"));
            line->setDense(true);
            line->setLeading(LeadingMark::badge(QString::number(step.stepOrder)));
            line->setTrailingText(statusLabel(wire(step.status)));
            lines->addWidget(line);
        }

        lines->addWidget(divider());
        lines->addWidget(sectionHeading(tApproval(QStringLiteral("request.history"))));
        for (const ApprovalAction& action : view.actions) {
            auto* line = new InfoLine(lookup.name(action.actorId) + QLatin1Char(' ') + actionVerb(action.action),
                                      action.comments.value_or(QString()));
            line->setObjectName(QStringLiteral("request-history"));
            line->setDense(true);
            line->setTrailingText(shortMoment(action.createdAt));
            lines->addWidget(line);
        }
        lines->addStretch(1);

        replaceScrolled(m_scroll, lines);

        // deleteLater, because a reload may arrive while a handler of the old bar is still
        // running. The pointer is cleared at once, so actions() doesn't hand out a bar that is
        // about to go.
        if (m_actions) {
            m_actions->deleteLater();
            m_actions = nullptr;
        }
        m_actionsHolder->setVisible(open);
        if (open) {
            // Made without a parent; addWidget puts it under the holder, which then owns it.
            m_actions = new RequestActions(m_scope, request, view.mine);
            m_actionsLayout->addWidget(m_actions);
        }
    }

    // Null before the first load and while the request shown is final.
    RequestActions* actions() const { return m_actions; }

private:
    RequestPage& m_page;
    LookupScope& m_scope;
    QScrollArea* m_scroll;
    QWidget* m_actionsHolder;
    QVBoxLayout* m_actionsLayout;
    RequestActions* m_actions = nullptr;
};

// The page keeps a reference to `scope`, which must outlive it; inSection sees to that by making
// the page the scope's child.
RequestPage::RequestPage(LookupScope& scope, QString id, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_id(std::move(id))
{
    setObjectName(QStringLiteral("request-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The back button stays while the request loads or fails, so the page can always be left.
    m_bar = new ui::AppBar(QString());
    m_bar->setBackButton(true, tApproval(QStringLiteral("page.back")));
    connect(m_bar, &ui::AppBar::backRequested, this, [this] { m_scope.closePage(); });
    column->addWidget(m_bar);
    // The load function captures the section and the id by value and not the page, so a read that
    // is under way doesn't reach into a page that has closed.
    auto section = scope.section();
    const QString requestId = m_id;
    m_view = new ui::Watched<RequestView>(
        approvalViewPolicy(), [section, requestId] { return readFor(section, requestId); }, scope.changes(),
        [this](ui::Watched<RequestView>::Reload) { return new Content(*this, m_scope); });
    column->addWidget(m_view, 1);
}

// The cast is unchecked and holds only because the factory given to m_view makes nothing but
// Content.
RequestActions* RequestPage::actions() const
{
    auto* content = static_cast<Content*>(m_view->content());
    return content ? content->actions() : nullptr;
}

} // namespace tarvo::approvals

#include "moc_request_page.cpp"

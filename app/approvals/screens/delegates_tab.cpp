/*
 * Shows the person's delegations as a list and lets them add or delete one. A Watched view reads
 * the list from the backend and hands it to a content widget, which keeps a copy and redraws its
 * lines both when a new list comes and when the lookup that supplies the names changes. Adding
 * goes through an overlay dialog, whose closer carries a bool back to the task that opened it.
 * Commands run as detached coroutines through guardCommand, so the widgets they work for are held
 * by QPointer. The lookup scope is not owned here and has to outlive the widgets built from it.
 */
#include "approvals/screens/delegates_tab.h"

#include "approvals/approval_strings.h"
#include "approvals/model.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/list_parts.h"
#include "approvals/screens/request_tile.h"

#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/overlay_host.h"
#include "ui/watched.h"
#include "core/local_dates.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::approvals {

QString calendarDay(const QDateTime& time)
{
    // The conversion comes before date(), because the day depends on the zone: 23:30 UTC on the
    // 3rd is already the 4th on a device two hours ahead.
    return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

namespace {

using Delegates = std::vector<ApprovalDelegate>;

// The coroutine holds its own shared_ptr, so the section lives until the answer has been read,
// even if the tab is gone by then.
QCoro::Task<Delegates> readDelegates(std::shared_ptr<ApprovalSection> section)
{
    auto asking = section->backend().call(QStringLiteral("approval.delegates"), Json::object());
    const Json answer = co_await std::move(asking);
    co_return readList<ApprovalDelegate>(answer, "approval.delegates");
}

// The command's outcome is dropped and no line is removed here: a deleted delegation leaves the
// list when showValue receives a list without it.
QCoro::Task<void> deleteDelegation(QPointer<QWidget> context, std::shared_ptr<ApprovalSection> section, QString id)
{
    auto guarded = guardCommand(std::move(context), std::move(section), QStringLiteral("approval.deleteDelegate"), Json{{"id", id}});
    co_await std::move(guarded);
}

// The person's delegations, one line each, or the empty message.
class DelegatesContent : public ui::WatchedContent<Delegates> {
public:
    explicit DelegatesContent(LookupScope& scope) : m_scope(scope)
    {
        setObjectName(QStringLiteral("delegates-content"));
        m_stack = new QStackedLayout(this);
        m_scroll = pageScroll(QStringLiteral("delegates-scroll"));
        m_empty = emptyMessage(tApproval(QStringLiteral("empty.delegates")));
        m_stack->addWidget(m_scroll);
        m_stack->addWidget(m_empty);
        // Names of people and flows come from the lookup, so a change there redraws the same
        // delegations without reading them again.
        connect(&m_scope, &LookupScope::lookupChanged, this, &DelegatesContent::refresh);
    }

    void showValue(const Delegates& value) override
    {
        m_delegates = value;
        refresh();
    }

private:
    // Builds a fresh column from the stored delegations and swaps it into the scroll area, so no
    // line is ever updated in place.
    void refresh()
    {
        const ApprovalLookup& lookup = m_scope.lookup();
        QVBoxLayout* lines = linesColumn(8, 8);
        for (const ApprovalDelegate& d : m_delegates) {
            // A delegation without a flow covers all flows; a flow the lookup has no name for is
            // shown by its id.
            const QString flow = d.flowId ? lookup.flowName(*d.flowId).value_or(*d.flowId)
                                          : tApproval(QStringLiteral("delegates.allFlows"));
            auto* line = new InfoLine(lookup.name(d.delegateId),
                                      joinParts({tApproval(QStringLiteral("delegates.period"), {d.validFrom, d.validUntil}), flow,
                                                 d.reason.value_or(QString())}));
            line->setObjectName(QStringLiteral("delegate-") + d.id);
            line->setLeading(LeadingMark::icon(QStringLiteral("people_outline")));
            auto* remove = new ui::AppIconButton(QStringLiteral("delete_outline"));
            remove->setObjectName(QStringLiteral("delegate-delete"));
            remove->setTooltip(tApproval(QStringLiteral("delegates.delete")));
            // The handler runs long after this loop, so it captures copies: d refers into
            // m_delegates, which the next showValue overwrites.
            const QString id = d.id;
            auto section = m_scope.section();
            connect(remove, &ui::AppIconButton::clicked, this, [this, section, id] {
                fireAndForget(deleteDelegation(this, section, id), QStringLiteral("delete delegation"));
            });
            line->setTrailing(remove);
            lines->addWidget(line);
        }
        // The stretch takes the spare height, which keeps a short list at the top.
        lines->addStretch(1);
        replaceScrolled(m_scroll, lines);
        m_stack->setCurrentWidget(m_delegates.empty() ? static_cast<QWidget*>(m_empty) : static_cast<QWidget*>(m_scroll));
    }

    LookupScope& m_scope;
    QStackedLayout* m_stack;
    QScrollArea* m_scroll;
    QWidget* m_empty;
    Delegates m_delegates;
};

// Drops the dialog's bool, which the tab has no use for, and gives the caller a plain void task to
// detach.
QCoro::Task<void> openDelegateDialog(QPointer<QWidget> context, LookupScope* scope)
{
    auto showing = showDelegateDialog(context, *scope);
    co_await std::move(showing);
}

} // namespace

QWidget* makeDelegatesTab(LookupScope& scope)
{
    auto section = scope.section();
    // The loader captures the section by shared_ptr, while the content factory keeps a reference
    // to the scope, so the scope must still exist whenever a content widget is made.
    auto* view = new ui::Watched<Delegates>(
        approvalViewPolicy(), [section] { return readDelegates(section); }, scope.changes(),
        [&scope](ui::Watched<Delegates>::Reload) { return new DelegatesContent(scope); });
    auto* add = mainButton(QStringLiteral("person_add_alt"), tApproval(QStringLiteral("delegates.name")),
                           QStringLiteral("approval-name-delegate"));
    // With the scope as the connection's context object, Qt drops the handler when the scope is
    // destroyed, so a later click cannot reach a dangling reference.
    QObject::connect(add, &ui::ExtendedFab::clicked, &scope, [&scope, add] {
        fireAndForget(openDelegateDialog(add, &scope), QStringLiteral("delegate dialog"));
    });
    return withMainButton(view, add);
}

DelegateDialog::DelegateDialog(LookupScope& scope, ui::RouteCloser<bool> closer, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_closer(std::move(closer))
{
    setObjectName(QStringLiteral("delegate-dialog"));
    const ApprovalLookup& lookup = scope.lookup();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new DialogPanel(QStringLiteral("delegate-dialog-panel"), tApproval(QStringLiteral("delegates.name")));
    layout->addWidget(panel);

    QHash<QString, QString> names;
    std::vector<QString> people;
    const QString me = scope.backend().me();
    for (const auto& [person, certificate] : lookup.approvers()) {
        // The person's own entry is left out, so they cannot choose themselves as delegate.
        if (person == me)
            continue;
        names.insert(person, certificate.name);
        people.push_back(person);
    }
    // The label function outlives this constructor and therefore captures its own copy of the
    // names; a person missing from it is shown by id.
    m_delegate = new ui::AppSelect<QString>(tApproval(QStringLiteral("delegates.delegate")), QString(),
                                            [names](const QString& person) { return names.value(person, person); });
    m_delegate->setObjectName(QStringLiteral("delegate-choice"));
    m_delegate->setOptions(std::move(people));
    m_delegate->setOnChanged([this](const QString&) { refresh(); });
    panel->column()->addWidget(m_delegate);

    QHash<QString, QString> flowNames;
    // The leading nullopt is a real option, labelled as all flows, and the flows of the lookup
    // follow it.
    std::vector<std::optional<QString>> flows{std::nullopt};
    for (const auto& [id, name] : lookup.flows()) {
        flowNames.insert(id, name);
        flows.emplace_back(id);
    }
    m_flow = new ui::AppSelect<std::optional<QString>>(
        tApproval(QStringLiteral("delegates.flow")), QString(), [flowNames](const std::optional<QString>& flow) {
            return flow ? flowNames.value(*flow, *flow) : tApproval(QStringLiteral("delegates.allFlows"));
        });
    m_flow->setObjectName(QStringLiteral("delegate-flow"));
    m_flow->setOptions(std::move(flows));
    // Chooses the "all flows" option: the select then has a value, and that value is an empty
    // optional, which differs from nothing being chosen.
    m_flow->setValue(std::optional<QString>());
    panel->column()->addWidget(m_flow);

    const QDateTime now = scope.clock().now();
    m_from = new ui::AppField(tApproval(QStringLiteral("delegates.from")));
    m_from->setObjectName(QStringLiteral("delegate-from"));
    m_from->setText(calendarDay(now));
    m_until = new ui::AppField(tApproval(QStringLiteral("delegates.until")));
    m_until->setObjectName(QStringLiteral("delegate-until"));
    // 604800 seconds are 7 times 86400, so a dialog opened at noon on the 3rd proposes the 10th as
    // the last day.
    m_until->setText(calendarDay(now.addSecs(604800)));
    m_reason = new ui::AppField(tApproval(QStringLiteral("delegates.reason")));
    m_reason->setObjectName(QStringLiteral("delegate-reason"));
    panel->column()->addWidget(m_from);
    panel->column()->addWidget(m_until);
    panel->column()->addWidget(m_reason);

    m_cancel = new ui::AppButton(tApproval(QStringLiteral("delegates.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("delegate-cancel"));
    m_save = new ui::AppButton(tApproval(QStringLiteral("delegates.save")));
    m_save->setObjectName(QStringLiteral("delegate-save"));
    panel->addAction(m_cancel);
    panel->addAction(m_save);
    connect(m_cancel, &ui::AppButton::clicked, this, [this] { m_closer.dismiss(); });
    connect(m_save, &ui::AppButton::clicked, this, &DelegateDialog::save);
    for (ui::AppField* field : {m_from, m_until, m_reason})
        connect(field, &ui::AppField::submitted, this, &DelegateDialog::save);
    setFocusProxy(m_delegate);
    // No delegate is chosen yet, so this first call leaves "Save" disabled.
    refresh();
}

void DelegateDialog::refresh()
{
    m_save->setEnabled(m_delegate->value().has_value());
}

std::optional<Json> DelegateDialog::delegation() const
{
    if (!m_delegate->value())
        return std::nullopt;
    // Two levels of optional become one: no choice and the chosen "all flows" both give nullopt,
    // and a chosen flow gives its id.
    const std::optional<QString> flow = m_flow->value() ? *m_flow->value() : std::nullopt;
    return newDelegation(*m_delegate->value(), m_from->text().trimmed(), m_until->text().trimmed(), flow, m_reason->text().trimmed());
}

void DelegateDialog::save()
{
    std::optional<Json> d = delegation();
    // Submitting one of the text fields also ends up here, even while the button is disabled, so
    // the missing delegate has to be caught again.
    if (!d)
        return;
    fireAndForget(runSave(this, std::move(*d)), QStringLiteral("save delegation"));
}

// The dialog must be alive when this starts, since self is dereferenced before the first
// suspension. The command may outlast the dialog, so self is tested again afterwards. When saving
// fails the dialog is not closed and keeps what was entered.
QCoro::Task<void> DelegateDialog::runSave(QPointer<DelegateDialog> self, Json delegation)
{
    auto guarded = guardCommand(self.data(), self->m_scope.section(), QStringLiteral("approval.saveDelegate"),
                                Json{{"delegate", std::move(delegation)}});
    const bool saved = co_await std::move(guarded);
    if (saved && self)
        self->m_closer.close(true);
}

QCoro::Task<bool> showDelegateDialog(QWidget* context, LookupScope& scope)
{
    auto showing = ui::showOverlay<bool>(
        context, [&scope](ui::RouteCloser<bool> closer) { return inSection<DelegateDialog>(scope, closer); },
        dialogOverlay(QStringLiteral("delegate-dialog-route")));
    // An overlay that closes without a value, as after Cancel, counts as not saved.
    const std::optional<bool> saved = co_await std::move(showing);
    co_return saved.value_or(false);
}

} // namespace tarvo::approvals

#include "moc_delegates_tab.cpp"

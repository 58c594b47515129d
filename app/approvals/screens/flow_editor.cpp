/*
 * Builds the page on which an approval flow is created or changed, with its settings, its steps
 * and its rules. The editor keeps a working draft, and each step or rule card keeps a copy of its
 * own part, which is gathered again when the flow is saved. Typed text goes straight into these
 * copies without a redraw. A choice that affects what other controls offer makes the card emit
 * changed, and the editor's refresh then hands positions, the step count and the condition fields
 * down to the cards. Cards therefore need a refresh after they are added or removed. Saving and
 * deleting run as coroutines and close the page once the command has succeeded.
 */
#include "approvals/screens/flow_editor.h"

#include "approvals/approval_strings.h"
#include "approvals/screens/approval_widgets.h"

#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_card.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/switch_row.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::approvals {

namespace {

// The keyboard type is a hint for entering digits; the content stays text, is copied into the
// draft as typed, and is not parsed here.
ui::AppField* numberField(const QString& label, const QString& text, const QString& name)
{
    auto* field = new ui::AppField(label);
    field->setObjectName(name);
    field->setKeyboardType(ui::AppKeyboardType::number);
    field->setText(text);
    return field;
}

ui::AppField* textField(const QString& label, const QString& text, const QString& name)
{
    auto* field = new ui::AppField(label);
    field->setObjectName(name);
    field->setText(text);
    return field;
}

QString t(const char* key)
{
    return tApproval(QString::fromLatin1(key));
}

// A card around a column of the editor's controls.
ui::AppCard* card(QWidget* body, const QString& name)
{
    auto* c = new ui::AppCard(body);
    c->setObjectName(name);
    c->setPadding(16);
    return c;
}

// The margins are zero because the card around the body already pads its content by 16.
QVBoxLayout* cardColumn(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

} // namespace

// ---- ConditionRow ------------------------------------------------------------------------------

ConditionRow::ConditionRow(std::optional<QString> detail, QString op, const QString& value, QWidget* parent)
    : QWidget(parent), m_labels(std::make_shared<QHash<QString, QString>>())
{
    setObjectName(QStringLiteral("condition"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The select's label function and refresh() share this one hash through the pointer. The hash
    // is still empty here and is filled later, so a copy of it captured by value would never learn
    // a label.
    auto labels = m_labels;
    m_detail = new ui::AppSelect<QString>(t("rule.detail"), QString(),
                                          [labels](const QString& key) { return labels->value(key, key); });
    // The row stores no choice of its own: it reports what was picked through signals, and its
    // owner writes that into its draft and passes it back through refresh().
    m_detail->setObjectName(QStringLiteral("condition-detail"));
    m_operator = new ui::AppSelect<QString>(t("rule.comparison"), QString(),
                                            [](const QString& o) { return tApproval(QStringLiteral("operator.") + o); });
    m_operator->setObjectName(QStringLiteral("condition-operator"));
    std::vector<QString> operators(kConditionOperators.begin(), kConditionOperators.end());
    m_operator->setOptions(std::move(operators));
    m_value = textField(t("rule.value"), value, QStringLiteral("condition-value"));
    // Their labels on one line: a text field stands taller than a choice.
    row->addWidget(m_detail, 3, Qt::AlignTop);
    row->addWidget(m_operator, 2, Qt::AlignTop);
    row->addWidget(m_value, 2, Qt::AlignTop);
    m_detail->setOnChanged([this](const QString& key) { Q_EMIT detailChosen(key); });
    m_operator->setOnChanged([this](const QString& o) { Q_EMIT operatorChosen(o); });
    connect(m_value, &ui::AppField::textChanged, this, &ConditionRow::valueEdited);
    // No fields are known yet, so the detail starts without a choice, even if one was passed in,
    // until the owner calls refresh() with the fields it offers.
    refresh({}, detail, op);
}

// Brings the two choices in line with the offered fields and the owner's stored values. The value
// field is left alone, because it was filled once by the constructor and is afterwards changed by
// typing; setting it here could disturb the person's input.
void ConditionRow::refresh(const ConditionFields& fields, const std::optional<QString>& detail, const QString& op)
{
    m_labels->clear();
    std::vector<QString> keys;
    // The labels go in before setOptions, since the select turns keys into text through this same
    // hash. The keys keep the order of the fields.
    for (const auto& [key, label] : fields) {
        m_labels->insert(key, label);
        keys.push_back(key);
    }
    // A stored detail that is not among the fields is shown as no choice. With fields "amount" and
    // "site", for instance, a stored "region" leaves the select blank.
    const bool offered = detail && m_labels->contains(*detail);
    m_detail->setOptions(std::move(keys));
    m_detail->setValue(offered ? detail : std::nullopt);
    // An operator outside kConditionOperators is displayed as "eq", so this select always shows a
    // comparison.
    m_operator->setValue(kConditionOperators.contains(op) ? op : QStringLiteral("eq"));
}

// ---- StepCard ----------------------------------------------------------------------------------

StepCard::StepCard(StepDraft step, const ApprovalLookup& lookup, QWidget* parent) : QWidget(parent), m_step(std::move(step))
{
    setObjectName(QStringLiteral("step-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = cardColumn(body);
    outer->addWidget(card(body, QStringLiteral("step-card-frame")));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // The badge reads 1 until the first refresh() gives the card its real position.
    m_badge = LeadingMark::badge(QStringLiteral("1"));
    m_name = textField(t("step.name"), m_step.name, QStringLiteral("step-name"));
    m_remove = new ui::AppIconButton(QStringLiteral("close"));
    m_remove->setObjectName(QStringLiteral("step-remove"));
    m_remove->setTooltip(t("step.delete"));
    top->addWidget(m_badge, 0, Qt::AlignVCenter);
    top->addWidget(m_name, 1);
    top->addWidget(m_remove, 0, Qt::AlignBottom);
    column->addLayout(top);

    m_type = new ui::AppSelect<ApproverType>(t("step.approver"), QString(), [](ApproverType type) {
        return tApproval(QStringLiteral("approverType.") + wire(type));
    });
    m_type->setObjectName(QStringLiteral("step-type"));
    // These three are the approver types that can be picked. refresh() tests for the same three,
    // so a type added here has to be added there too.
    m_type->setOptions({ApproverType::role, ApproverType::user, ApproverType::nodeManager});
    column->addWidget(m_type);
    // The role field and the approver choice below are both created up front; refresh() shows the
    // one that fits the approver type, so switching type back and forth loses neither entry.
    m_role = textField(t("step.role"), m_step.role, QStringLiteral("step-role"));
    column->addWidget(m_role);

    QHash<QString, QString> names;
    std::vector<QString> people;
    for (const auto& [person, certificate] : lookup.approvers()) {
        names.insert(person, certificate.name);
        people.push_back(person);
    }
    // The names are copied into the label function, which is used after the constructor has
    // returned; a person without a name there is shown by id.
    m_approver = new ui::AppSelect<QString>(t("step.approver"), QString(),
                                            [names](const QString& person) { return names.value(person, person); });
    m_approver->setObjectName(QStringLiteral("step-approver"));
    m_approver->setOptions(people);
    // A stored approver who is no longer among the approvers of the lookup is shown as no choice,
    // while the step's copy keeps the stored id until another person is picked.
    const bool known = m_step.approver && std::find(people.begin(), people.end(), *m_step.approver) != people.end();
    m_approver->setValue(known ? m_step.approver : std::nullopt);
    column->addWidget(m_approver);

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(8);
    m_quorum = numberField(t("step.quorum"), m_step.quorum, QStringLiteral("step-quorum"));
    m_timeout = numberField(t("step.timeout"), m_step.timeoutHours, QStringLiteral("step-timeout"));
    m_reminder = numberField(t("step.reminder"), m_step.reminderHours, QStringLiteral("step-reminder"));
    numbers->addWidget(m_quorum, 1);
    numbers->addWidget(m_timeout, 1);
    numbers->addWidget(m_reminder, 1);
    column->addLayout(numbers);
    m_escalation = textField(t("step.escalate"), m_step.escalationRole, QStringLiteral("step-escalation"));
    column->addWidget(m_escalation);
    m_delegate = new ui::SwitchRow(t("step.canDelegate"), QString(), m_step.canDelegate);
    m_delegate->setObjectName(QStringLiteral("step-can-delegate"));
    column->addWidget(m_delegate);
    m_skip = new ui::SwitchRow(t("step.canSkip"), QString(), m_step.canSkip);
    m_skip->setObjectName(QStringLiteral("step-can-skip"));
    column->addWidget(m_skip);
    m_condition = new ConditionRow(m_step.skipDetail, m_step.skipOperator, m_step.skipValue);
    m_condition->setObjectName(QStringLiteral("step-skip-condition"));
    column->addWidget(m_condition);

    // What is typed goes into the working copy as it is typed; choices and switches also redraw.
    connect(m_name, &ui::AppField::textChanged, this, [this](const QString& v) { m_step.name = v; });
    connect(m_role, &ui::AppField::textChanged, this, [this](const QString& v) { m_step.role = v; });
    connect(m_quorum, &ui::AppField::textChanged, this, [this](const QString& v) { m_step.quorum = v; });
    connect(m_timeout, &ui::AppField::textChanged, this, [this](const QString& v) { m_step.timeoutHours = v; });
    connect(m_reminder, &ui::AppField::textChanged, this, [this](const QString& v) { m_step.reminderHours = v; });
    connect(m_escalation, &ui::AppField::textChanged, this, [this](const QString& v) { m_step.escalationRole = v; });
    connect(m_condition, &ConditionRow::valueEdited, this, [this](const QString& v) { m_step.skipValue = v; });
    // The approver type decides whether the role field or the approver choice is visible, so this
    // change needs a redraw and not just a new value.
    m_type->setOnChanged([this](ApproverType type) {
        m_step.approverType = type;
        Q_EMIT changed();
    });
    m_approver->setOnChanged([this](const QString& person) {
        m_step.approver = person;
        Q_EMIT changed();
    });
    // The copy is written before changed is emitted. The editor answers that signal with a refresh
    // that sets the switch from the copy, so with the order reversed the switch would jump back to
    // its old state.
    connect(m_delegate, &ui::SwitchRow::toggled, this, [this](bool on) {
        m_step.canDelegate = on;
        Q_EMIT changed();
    });
    connect(m_skip, &ui::SwitchRow::toggled, this, [this](bool on) {
        m_step.canSkip = on;
        // A step without a stored detail takes the first offered field, so the condition that
        // appears has one selected. With fields "amount" and "site" it becomes "amount"; a detail
        // that is already stored is kept.
        if (!m_step.skipDetail && !m_fields.isEmpty())
            m_step.skipDetail = m_fields.first().first;
        Q_EMIT changed();
    });
    connect(m_condition, &ConditionRow::detailChosen, this, [this](const QString& detail) {
        m_step.skipDetail = detail;
        Q_EMIT changed();
    });
    connect(m_condition, &ConditionRow::operatorChosen, this, [this](const QString& op) {
        m_step.skipOperator = op;
        Q_EMIT changed();
    });
    // The card does not remove itself: it passes its own pointer to the editor, which decides
    // whether the step may go and handles its deletion.
    connect(m_remove, &ui::AppIconButton::clicked, this, [this] { Q_EMIT removeRequested(this); });
}

// Redraws the card from its copy of the step, together with what it cannot know itself: its
// position, counted from 1, whether it may be removed, and the fields a condition can use.
void StepCard::refresh(int position, bool removable, const ConditionFields& fields)
{
    // Kept for the skip switch, whose handler needs the first field at a time when no fields are
    // passed in.
    m_fields = fields;
    m_badge->setText(QString::number(position));

    m_remove->setVisible(removable);
    const ApproverType type = m_step.approverType;
    // A step may hold a type that the select does not offer. The select is then blank, and the
    // stored type stays in the copy until the person picks another.
    const bool offered = type == ApproverType::role || type == ApproverType::user || type == ApproverType::nodeManager;
    m_type->setValue(offered ? std::optional<ApproverType>(type) : std::nullopt);
    // A role step shows the role, a user step the approver, and a nodeManager step neither. Hiding
    // a control does not clear what it holds.
    m_role->setVisible(type == ApproverType::role);
    m_approver->setVisible(type == ApproverType::user);
    m_delegate->setChecked(m_step.canDelegate);
    m_skip->setChecked(m_step.canSkip);
    m_skip->setVisible(!fields.isEmpty());
    // The condition needs both the switch and at least one field. A step with canSkip set but no
    // fields on offer shows neither the switch nor the condition, though its flag stays set.
    m_condition->setVisible(m_step.canSkip && !fields.isEmpty());
    m_condition->refresh(fields, m_step.skipDetail, m_step.skipOperator);
}

// ---- RuleCard ----------------------------------------------------------------------------------

RuleCard::RuleCard(RuleDraft rule, QWidget* parent) : QWidget(parent), m_rule(std::move(rule))
{
    setObjectName(QStringLiteral("rule-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = cardColumn(body);
    outer->addWidget(card(body, QStringLiteral("rule-card-frame")));

    auto* when = new QHBoxLayout;
    auto* whenText = new ui::AppText(t("rule.when"), ui::textStyles().titleSmall.withWeight(700), &theme::ColorTokens::foreground);
    m_remove = new ui::AppIconButton(QStringLiteral("close"));
    m_remove->setObjectName(QStringLiteral("rule-remove"));
    m_remove->setTooltip(t("rule.delete"));
    when->addWidget(whenText, 1);
    when->addWidget(m_remove);
    column->addLayout(when);
    // The copy supplies the starting values; after that, the row's signals below write each edit
    // back into it.
    m_condition = new ConditionRow(m_rule.detail, m_rule.op, m_rule.value);
    m_condition->setObjectName(QStringLiteral("rule-condition"));
    column->addWidget(m_condition);
    column->addWidget(new ui::AppText(t("rule.then"), ui::textStyles().titleSmall.withWeight(700), &theme::ColorTokens::foreground));
    m_action = new ui::AppSelect<RuleAction>(QString(), QString(), [](RuleAction action) {
        return tApproval(QStringLiteral("ruleAction.") + wire(action));
    });
    m_action->setObjectName(QStringLiteral("rule-action"));
    // refresh() shows or hides the step number and the role according to this action, so a new
    // action also needs a look at the visibility rules there.
    m_action->setOptions({RuleAction::addStep, RuleAction::skipStep, RuleAction::routeTo, RuleAction::requireApprover});
    column->addWidget(m_action);
    m_step = new ui::AppSelect<qint64>(t("rule.stepNo"), QString(), [](qint64 n) { return QString::number(n); });
    m_step->setObjectName(QStringLiteral("rule-step"));
    column->addWidget(m_step);
    m_role = textField(t("rule.role"), m_rule.role, QStringLiteral("rule-role"));
    column->addWidget(m_role);

    // Typed text is stored without emitting changed, because nothing else on the page depends on
    // it and a refresh at each keystroke would be wasted.
    connect(m_condition, &ConditionRow::valueEdited, this, [this](const QString& v) { m_rule.value = v; });
    connect(m_role, &ui::AppField::textChanged, this, [this](const QString& v) { m_rule.role = v; });
    connect(m_condition, &ConditionRow::detailChosen, this, [this](const QString& detail) {
        m_rule.detail = detail;
        Q_EMIT changed();
    });
    connect(m_condition, &ConditionRow::operatorChosen, this, [this](const QString& op) {
        m_rule.op = op;
        Q_EMIT changed();
    });
    // The action is stored first, because the refresh that changed sets off reads it to decide
    // which of the two fields below stays visible.
    m_action->setOnChanged([this](RuleAction action) {
        m_rule.action = action;
        Q_EMIT changed();
    });
    m_step->setOnChanged([this](qint64 n) {
        m_rule.stepNumber = n;
        Q_EMIT changed();
    });
    connect(m_remove, &ui::AppIconButton::clicked, this, [this] { Q_EMIT removeRequested(this); });
}

// Redraws the card from its copy of the rule. The editor passes the number of steps, since the
// rule can point only at steps that exist at the moment.
void RuleCard::refresh(const ConditionFields& fields, int stepCount)
{
    m_fields = fields;
    m_stepCount = stepCount;
    m_condition->refresh(fields, m_rule.detail, m_rule.op);
    m_action->setValue(m_rule.action);
    // With 3 steps the options are 1, 2 and 3, and a stored 5 is displayed as 3. std::clamp
    // requires its lower bound not to exceed the upper one, which is why zero steps are handled
    // separately and give no choice.
    std::vector<qint64> numbers;
    for (int n = 1; n <= stepCount; ++n)
        numbers.push_back(n);
    m_step->setOptions(std::move(numbers));
    // The stored number is shown within the steps there are; it changes only when one is picked.
    m_step->setValue(stepCount > 0 ? std::optional<qint64>(std::clamp<qint64>(m_rule.stepNumber, 1, stepCount)) : std::nullopt);
    // addStep takes a role but no step number, skipStep a step number but no role, and the other
    // two actions take both.
    m_step->setVisible(m_rule.action != RuleAction::addStep);
    m_role->setVisible(m_rule.action != RuleAction::skipStep);
}

// ---- FlowEditor --------------------------------------------------------------------------------

FlowEditor::FlowEditor(LookupScope& scope, std::optional<ApprovalFlow> flow, QWidget* parent)
    : QWidget(parent), m_scope(scope),
      m_draft(flow ? FlowDraft::forFlow(*flow) : FlowDraft::newFlow(tApproval(QStringLiteral("flows.ownerStep"))))
{
    setObjectName(QStringLiteral("flow-editor"));
    const ApprovalLookup& lookup = scope.lookup();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // A new flow and a saved one share this page; isNew() decides the title, whether there is a
    // delete button and an active switch, and whether the kind of change can be picked.
    m_bar = new ui::AppBar(isNew() ? t("flows.add") : t("flows.edit"));
    m_bar->setBackButton(true, t("page.back"));
    connect(m_bar, &ui::AppBar::backRequested, this, [this] { m_scope.closePage(); });
    if (!isNew()) {
        m_delete = new ui::AppIconButton(QStringLiteral("delete_outline"));
        m_delete->setObjectName(QStringLiteral("flow-delete"));
        m_delete->setTooltip(t("flows.delete"));
        connect(m_delete, &ui::AppIconButton::clicked, this, &FlowEditor::remove);
        m_bar->addAction(m_delete);
    }
    m_save = new ui::AppButton(t("flows.save"), ui::AppButtonVariant::ghost);
    m_save->setObjectName(QStringLiteral("flow-save"));
    connect(m_save, &ui::AppButton::clicked, this, &FlowEditor::save);
    m_bar->addAction(m_save);
    outer->addWidget(m_bar);

    QScrollArea* scroll = pageScroll(QStringLiteral("flow-scroll"));
    outer->addWidget(scroll, 1);
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    // The body is capped at 760 and the side margins add 48, so from a page width of 808 on, the
    // column stops growing and sits in the middle.
    centre->setContentsMargins(24, 8, 24, 32);
    auto* body = new QWidget;
    body->setMaximumWidth(760);
    centre->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_name = textField(t("flows.name"), m_draft.name, QStringLiteral("flow-name"));
    column->addWidget(m_name);
    // Maps each method to its label. The select works with the method, and its label function
    // holds a copy of this map because it outlives the constructor.
    QHash<QString, QString> kinds;
    std::vector<QString> methods;
    for (const ApprovalActionKind& kind : lookup.actions()) {
        kinds.insert(kind.method, lookup.actionLabel(kind.method));
        methods.push_back(kind.method);
    }
    m_action = new ui::AppSelect<QString>(t("flows.change"), QString(),
                                          [kinds](const QString& method) { return kinds.value(method, method); });
    m_action->setObjectName(QStringLiteral("flow-action"));
    // A stored kind of change that the lookup does not list is shown as no choice, while the draft
    // still holds it.
    const bool offered = m_draft.action && kinds.contains(*m_draft.action);
    m_action->setOptions(std::move(methods));
    m_action->setValue(offered ? m_draft.action : std::nullopt);
    // The kind of change of a saved flow never changes.
    m_action->setEnabled(isNew());
    column->addWidget(m_action);

    // Adds a switch to the column and returns it, so that the handlers bound further down can find
    // it again through its member.
    const auto toggle = [column](const QString& title, bool on, const QString& name) {
        auto* line = new ui::SwitchRow(title, QString(), on);
        line->setObjectName(name);
        column->addWidget(line);
        return line;
    };
    if (!isNew())
        m_active = toggle(t("flows.active"), m_draft.active, QStringLiteral("flow-active"));
    m_sequential = toggle(t("flows.sequential"), m_draft.sequential, QStringLiteral("flow-sequential"));
    m_requireAll = toggle(t("flows.requireAll"), m_draft.requireAll, QStringLiteral("flow-require-all"));
    m_selfApproval = toggle(t("flows.selfApproval"), m_draft.selfApproval, QStringLiteral("flow-self-approval"));
    m_timeout = numberField(t("flows.timeout"), m_draft.timeoutHours, QStringLiteral("flow-timeout"));
    column->addWidget(m_timeout);
    m_autoApprove = toggle(t("flows.autoApprove"), m_draft.autoApprove, QStringLiteral("flow-auto-approve"));
    m_onReject = new ui::AppSelect<OnRejectAction>(t("flows.onReject"), QString(), [](OnRejectAction action) {
        return tApproval(QStringLiteral("onReject.") + wire(action));
    });
    m_onReject->setObjectName(QStringLiteral("flow-on-reject"));
    m_onReject->setOptions({OnRejectAction::rejectAll, OnRejectAction::stop, OnRejectAction::backToPrevious,
                            OnRejectAction::backToStart, OnRejectAction::continueFlow});
    m_onReject->setValue(m_draft.onReject);
    column->addWidget(m_onReject);

    // The steps, then the rules: each a heading, its cards and a button that adds one.
    const auto cardList = [column](const QString& heading, const QString& add, const QString& name, QVBoxLayout*& cards,
                                   ui::AppButton*& adding) {
        // The last two parameters are references to pointers: the new column and button land
        // directly in the editor's members.
        column->addWidget(divider());
        column->addWidget(sectionHeading(heading, 0));
        cards = new QVBoxLayout;
        cards->setSpacing(12);
        column->addLayout(cards);
        adding = new ui::AppButton(add, ui::AppButtonVariant::secondary);
        adding->setObjectName(name);
        adding->setLeadingIcon(QStringLiteral("add"));
        column->addWidget(adding, 0, Qt::AlignLeft);
    };
    // Both card columns have to exist before the loops below, since appendStep and appendRule add
    // their cards to them.
    cardList(t("flows.steps"), t("flows.addStep"), QStringLiteral("flow-add-step"), m_stepColumn, m_addStep);
    cardList(t("flows.rules"), t("flows.addRule"), QStringLiteral("flow-add-rule"), m_ruleColumn, m_addRule);
    column->addStretch(1);
    scroll->setWidget(page);
    // This has to follow setWidget, because QScrollArea turns the background filling of its widget
    // on when it takes it over.
    page->setAutoFillBackground(false);

    // The cards are added without a refresh each; the single call at the end of the constructor
    // numbers them and gives them their fields.
    for (const StepDraft& step : m_draft.steps)
        appendStep(step);
    for (const RuleDraft& rule : m_draft.rules)
        appendRule(rule);

    connect(m_name, &ui::AppField::textChanged, this, [this](const QString& v) { m_draft.name = v; });
    connect(m_timeout, &ui::AppField::textChanged, this, [this](const QString& v) { m_draft.timeoutHours = v; });
    // The condition fields are derived from the draft, so after a new kind of change each card and
    // the "add rule" button have to be brought up to date.
    m_action->setOnChanged([this](const QString& method) {
        m_draft.action = method;
        refresh();
    });
    // Ties a switch to a flag of the draft through a pointer to member. The null check is for
    // m_active, which is created only for a saved flow. No refresh follows, as no other control
    // depends on these flags.
    const auto bind = [this](ui::SwitchRow* line, bool FlowDraft::*flag) {
        if (line)
            connect(line, &ui::SwitchRow::toggled, this, [this, flag](bool on) { m_draft.*flag = on; });
    };
    bind(m_active, &FlowDraft::active);
    bind(m_sequential, &FlowDraft::sequential);
    bind(m_requireAll, &FlowDraft::requireAll);
    bind(m_selfApproval, &FlowDraft::selfApproval);
    bind(m_autoApprove, &FlowDraft::autoApprove);
    m_onReject->setOnChanged([this](OnRejectAction action) { m_draft.onReject = action; });
    connect(m_addStep, &ui::AppButton::clicked, this, &FlowEditor::addStep);
    connect(m_addRule, &ui::AppButton::clicked, this, &FlowEditor::addRule);
    setFocusProxy(m_name->editor());
    // The first refresh comes last, when the cards, both columns and the add button it touches all
    // exist.
    refresh();
}

// Worked out anew at each call from the draft and the current lookup, so the result follows a
// changed kind of change.
ConditionFields FlowEditor::fields() const
{
    return m_draft.fields(m_scope.lookup());
}

// The new card joins both the layout and m_steps, whose order gives the steps their numbers. The
// caller has to refresh afterwards; until then the badge reads 1 and the card knows no fields.
StepCard* FlowEditor::appendStep(StepDraft step)
{
    auto* card = new StepCard(std::move(step), m_scope.lookup());
    m_stepColumn->addWidget(card);
    m_steps.append(card);
    connect(card, &StepCard::changed, this, &FlowEditor::refresh);
    connect(card, &StepCard::removeRequested, this, &FlowEditor::removeStep);
    return card;
}

// Works like appendStep for rules: without a refresh afterwards the card offers neither condition
// fields nor step numbers.
RuleCard* FlowEditor::appendRule(RuleDraft rule)
{
    auto* card = new RuleCard(std::move(rule));
    m_ruleColumn->addWidget(card);
    m_rules.append(card);
    connect(card, &RuleCard::changed, this, &FlowEditor::refresh);
    connect(card, &RuleCard::removeRequested, this, &FlowEditor::removeRule);
    return card;
}

void FlowEditor::addStep()
{
    appendStep(StepDraft{});
    // Numbers the new card, lets the cards show their remove buttons once there are two steps, and
    // adds the new number to the choices of the rules.
    refresh();
}

void FlowEditor::addRule()
{
    // A rule starts from a condition, so none is added while there are no fields. refresh()
    // disables the button in the same case.
    if (fields().isEmpty())
        return;
    appendRule(m_draft.newRule(m_scope.lookup()));
    refresh();
}

void FlowEditor::removeStep(StepCard* card)
{
    // The last step cannot be removed, so a flow on this page that has steps keeps at least one.
    // removeOne returns false for a card already taken out, which makes a repeated request
    // harmless.
    if (m_steps.size() <= 1 || !m_steps.removeOne(card))
        return;
    // The request comes from a signal of the card itself, so deleting it at once would destroy an
    // object whose code is still running. deleteLater waits for the event loop, and hide() makes
    // the card vanish in the meantime.
    card->hide();
    card->deleteLater();
    refresh();
}

void FlowEditor::removeRule(RuleCard* card)
{
    // Unlike steps, rules may go down to none; what is checked is that the card is still in the
    // list.
    if (!m_rules.removeOne(card))
        return;
    card->hide();
    card->deleteLater();
    refresh();
}

// Passes the state that cards share down to them. After the second of three steps is removed, the
// former third card gets position 2 and the rules offer steps 1 and 2; with one step left, its
// remove button disappears.
void FlowEditor::refresh()
{
    const ConditionFields offered = fields();
    const bool removable = m_steps.size() > 1;
    for (int i = 0; i < m_steps.size(); ++i)
        m_steps[i]->refresh(i + 1, removable, offered);
    for (RuleCard* card : m_rules)
        card->refresh(offered, static_cast<int>(m_steps.size()));
    m_addRule->setEnabled(!offered.isEmpty());
}

// Joins the editor's own settings with the parts held by the cards, in list order. The steps and
// rules in m_draft are not updated while cards are edited, so reading them directly would miss
// those edits.
FlowDraft FlowEditor::currentDraft() const
{
    FlowDraft draft = m_draft;
    draft.steps.clear();
    for (const StepCard* card : m_steps)
        draft.steps.push_back(card->draft());
    draft.rules.clear();
    for (const RuleCard* card : m_rules)
        draft.rules.push_back(card->draft());
    return draft;
}

std::optional<Json> FlowEditor::saveArguments()
{
    // The cards' parts are first copied back into m_draft, and the arguments are then made from
    // m_draft itself and not from the temporary copy.
    FlowDraft draft = currentDraft();
    m_draft.steps = draft.steps;
    m_draft.rules = draft.rules;
    // The working copy keeps the code it made, so every save of this page names the same flow.
    return m_draft.saveArguments(m_scope.clock().nowMs());
}

void FlowEditor::save()
{
    std::optional<Json> arguments = saveArguments();
    // When the draft yields no arguments, nothing is sent and the page stays as it is.
    if (!arguments)
        return;
    fireAndForget(runSave(this, std::move(*arguments)), QStringLiteral("save flow"));
}

void FlowEditor::remove()
{
    // The id sent below comes from the saved flow behind the draft, which a new flow does not
    // have.
    if (isNew())
        return;
    fireAndForget(runDelete(this, m_draft.flow()->id), QStringLiteral("delete flow"));
}

// The editor must be alive at the call, since self is dereferenced before the first suspension. It
// may be gone when the command ends, hence the second test. After a failed save the page stays
// open with its entries, so the person can try again.
QCoro::Task<void> FlowEditor::runSave(QPointer<FlowEditor> self, Json arguments)
{
    auto guarded = guardCommand(self.data(), self->m_scope.section(), QStringLiteral("approval.saveFlow"), std::move(arguments));
    const bool saved = co_await std::move(guarded);
    if (saved && self)
        self->m_scope.closePage();
}

// The id is taken by value and so belongs to the coroutine, independent of the editor's draft. As
// with saving, the page closes only if the command succeeded and the editor still exists.
QCoro::Task<void> FlowEditor::runDelete(QPointer<FlowEditor> self, QString id)
{
    auto guarded = guardCommand(self.data(), self->m_scope.section(), QStringLiteral("approval.deleteFlow"), Json{{"id", id}});
    const bool deleted = co_await std::move(guarded);
    if (deleted && self)
        self->m_scope.closePage();
}

} // namespace tarvo::approvals

#include "moc_flow_editor.cpp"

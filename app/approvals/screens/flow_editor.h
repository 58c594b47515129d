#pragma once

#include "approvals/flow_draft.h"
#include "approvals/model.h"
#include "approvals/screens/section.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppField;
class AppIconButton;
class AppText;
class SwitchRow;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::approvals {

class LeadingMark;

// The details a kind of change offers for conditions: key and label, in the kind's order.
using ConditionFields = QList<QPair<QString, QString>>;

// One condition: a detail of the change (3 parts of the width), a comparison (2) and a value (2).
// A detail that is no longer offered stays chosen until another is picked; an operator that is not
// one of the six shows as "equals" but stays until another is picked.
class ConditionRow : public QWidget {
    Q_OBJECT
public:
    ConditionRow(std::optional<QString> detail, QString op, const QString& value, QWidget* parent = nullptr);
    void refresh(const ConditionFields& fields, const std::optional<QString>& detail, const QString& op);

    ui::AppSelect<QString>* detailChoice() const { return m_detail; }
    ui::AppSelect<QString>* operatorChoice() const { return m_operator; }
    ui::AppField* valueField() const { return m_value; }

Q_SIGNALS:
    void detailChosen(const QString& detail);
    void operatorChosen(const QString& op);
    void valueEdited(const QString& value);

private:
    std::shared_ptr<QHash<QString, QString>> m_labels;
    ui::AppSelect<QString>* m_detail;
    ui::AppSelect<QString>* m_operator;
    ui::AppField* m_value;
};

// The card of one step: its number, name, who approves it (a role, a specific person or the branch
// manager), the approvals needed, its time limits, escalation, delegation, and when it is skipped.
class StepCard : public QWidget {
    Q_OBJECT
public:
    StepCard(StepDraft step, const ApprovalLookup& lookup, QWidget* parent = nullptr);

    const StepDraft& draft() const { return m_step; }
    void refresh(int position, bool removable, const ConditionFields& fields);

    LeadingMark* badge() const { return m_badge; }
    ui::AppField* nameField() const { return m_name; }
    ui::AppIconButton* removeButton() const { return m_remove; }
    ui::AppSelect<ApproverType>* typeChoice() const { return m_type; }
    ui::AppField* roleField() const { return m_role; }
    ui::AppSelect<QString>* approverChoice() const { return m_approver; }
    ui::AppField* quorumField() const { return m_quorum; }
    ui::AppField* timeoutField() const { return m_timeout; }
    ui::AppField* reminderField() const { return m_reminder; }
    ui::AppField* escalationField() const { return m_escalation; }
    ui::SwitchRow* delegateLine() const { return m_delegate; }
    ui::SwitchRow* skipLine() const { return m_skip; }
    ConditionRow* skipCondition() const { return m_condition; }

Q_SIGNALS:
    // A choice or switch changed what the page shows.
    void changed();
    void removeRequested(tarvo::approvals::StepCard* card);

private:
    StepDraft m_step;
    ConditionFields m_fields;
    LeadingMark* m_badge;
    ui::AppField* m_name;
    ui::AppIconButton* m_remove;
    ui::AppSelect<ApproverType>* m_type;
    ui::AppField* m_role;
    ui::AppSelect<QString>* m_approver;
    ui::AppField* m_quorum;
    ui::AppField* m_timeout;
    ui::AppField* m_reminder;
    ui::AppField* m_escalation;
    ui::SwitchRow* m_delegate;
    ui::SwitchRow* m_skip;
    ConditionRow* m_condition;
};

// The card of one rule: "When" a condition holds, "Then" an action on a step (by its number) with a
// role.
class RuleCard : public QWidget {
    Q_OBJECT
public:
    explicit RuleCard(RuleDraft rule, QWidget* parent = nullptr);

    const RuleDraft& draft() const { return m_rule; }
    void refresh(const ConditionFields& fields, int stepCount);

    ui::AppIconButton* removeButton() const { return m_remove; }
    ConditionRow* condition() const { return m_condition; }
    ui::AppSelect<RuleAction>* actionChoice() const { return m_action; }
    ui::AppSelect<qint64>* stepChoice() const { return m_step; }
    ui::AppField* roleField() const { return m_role; }

Q_SIGNALS:
    void changed();
    void removeRequested(tarvo::approvals::RuleCard* card);

private:
    RuleDraft m_rule;
    ConditionFields m_fields;
    int m_stepCount = 0;
    ui::AppIconButton* m_remove;
    ConditionRow* m_condition;
    ui::AppSelect<RuleAction>* m_action;
    ui::AppSelect<qint64>* m_step;
    ui::AppField* m_role;
};

// The owner's page for one approval flow: a new one, or an existing one to change or delete. It
// keeps its own working copy, read once from the flow it opened with; "Save" sends the whole flow
// ("approval.saveFlow") and "Delete" removes it ("approval.deleteFlow"), and the page closes when
// the head takes either. A new flow's code is made at its first save and kept by every later save
// of this page, so a save repeated after a lost answer names the same flow.
class FlowEditor : public QWidget {
    Q_OBJECT
public:
    FlowEditor(LookupScope& scope, std::optional<ApprovalFlow> flow, QWidget* parent = nullptr);

    bool isNew() const { return m_draft.isNew(); }
    // The working copy as the page shows it now (the text as typed).
    FlowDraft currentDraft() const;
    // The arguments a save would send now; none while the name or the kind of change is missing.
    std::optional<Json> saveArguments();

    ui::AppBar* bar() const { return m_bar; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppIconButton* deleteButton() const { return m_delete; }
    ui::AppField* nameField() const { return m_name; }
    ui::AppSelect<QString>* actionChoice() const { return m_action; }
    ui::SwitchRow* activeLine() const { return m_active; }
    ui::SwitchRow* sequentialLine() const { return m_sequential; }
    ui::SwitchRow* requireAllLine() const { return m_requireAll; }
    ui::SwitchRow* selfApprovalLine() const { return m_selfApproval; }
    ui::SwitchRow* autoApproveLine() const { return m_autoApprove; }
    ui::AppField* timeoutField() const { return m_timeout; }
    ui::AppSelect<OnRejectAction>* onRejectChoice() const { return m_onReject; }
    const QList<StepCard*>& stepCards() const { return m_steps; }
    const QList<RuleCard*>& ruleCards() const { return m_rules; }
    ui::AppButton* addStepButton() const { return m_addStep; }
    ui::AppButton* addRuleButton() const { return m_addRule; }

    void save();
    void remove();
    void addStep();
    void addRule();

private:
    [[nodiscard]] static QCoro::Task<void> runSave(QPointer<FlowEditor> self, Json arguments);
    [[nodiscard]] static QCoro::Task<void> runDelete(QPointer<FlowEditor> self, QString id);
    StepCard* appendStep(StepDraft step);
    RuleCard* appendRule(RuleDraft rule);
    void removeStep(StepCard* card);
    void removeRule(RuleCard* card);
    void refresh();
    ConditionFields fields() const;

    LookupScope& m_scope;
    FlowDraft m_draft;
    ui::AppBar* m_bar;
    ui::AppButton* m_save;
    ui::AppIconButton* m_delete = nullptr;
    ui::AppField* m_name;
    ui::AppSelect<QString>* m_action;
    ui::SwitchRow* m_active = nullptr;
    ui::SwitchRow* m_sequential;
    ui::SwitchRow* m_requireAll;
    ui::SwitchRow* m_selfApproval;
    ui::AppField* m_timeout;
    ui::SwitchRow* m_autoApprove;
    ui::AppSelect<OnRejectAction>* m_onReject;
    QVBoxLayout* m_stepColumn;
    QVBoxLayout* m_ruleColumn;
    QList<StepCard*> m_steps;
    QList<RuleCard*> m_rules;
    ui::AppButton* m_addStep;
    ui::AppButton* m_addRule;
};

} // namespace tarvo::approvals

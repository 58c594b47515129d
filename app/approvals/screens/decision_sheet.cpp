/*
 * Shows one pending approval with its recorded facts and collects a decision: approve or reject,
 * with an optional comment. The sheet sends nothing itself. m_selected holds the current choice,
 * and the selector, the field's label and the confirm button's label are kept in step with it.
 * Confirming by button or Enter emits the result of choice(), and showDecisionSheet() passes that
 * to the overlay's closer, so the awaiting caller receives it. Closing the sheet gives the caller
 * no value.
 */
#include "approvals/screens/decision_sheet.h"

#include "approvals/approval_strings.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/request_tile.h"

#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/bottom_sheet.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarvo::approvals {

namespace {
// The room under the sheet's content, above the on-screen keyboard.
constexpr int kBottomRoom = 16;
} // namespace

// Any action other than rejected starts the sheet on approved, so m_selected holds one of just two
// values. The pending decision must carry a lookup, since it is dereferenced without a test. The
// body reads from m_pending because the parameter has already been moved from.
DecisionSheet::DecisionSheet(PendingDecision pending, ApprovalActionType action, std::optional<QString> comments,
                             QWidget* parent)
    : QWidget(parent), m_pending(std::move(pending)),
      m_selected(action == ApprovalActionType::rejected ? ApprovalActionType::rejected : ApprovalActionType::approved)
{
    setObjectName(QStringLiteral("decision-sheet"));
    const ApprovalLookup& lookup = *m_pending.lookup;
    const ApprovalRequest& request = m_pending.request;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* title = new ui::AppText(m_pending.what(), ui::textStyles().titleLarge.withWeight(600), &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("decision-what"));
    title->setWrap(true);
    column->addWidget(title);
    // For step 2 of 3 the second part is built from "2" and "3". A step without a name passes an
    // empty string as the third part.
    auto* who = new ui::AppText(joinParts({tApproval(QStringLiteral("request.from"), {lookup.name(request.requesterId)}),
                                           tApproval(QStringLiteral("request.stepOf"), {QString::number(request.currentStep),
                                                                                       QString::number(request.totalSteps)}),
                                           m_pending.step.name.value_or(QString())}),
                                ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    who->setObjectName(QStringLiteral("decision-who"));
    who->setWrap(true);
    column->addWidget(who);
    if (request.notes) {
        auto* notes = new ui::AppText(*request.notes, ui::textStyles().bodyMedium, &theme::ColorTokens::foreground);
        notes->setObjectName(QStringLiteral("decision-notes"));
        notes->setWrap(true);
        column->addWidget(notes);
    }
    // Each fact is a label with its value at the line's end. The inset is 0 so that these lines
    // start level with the texts above them, which have no inset of their own.
    for (const RequestFact& fact : lookup.facts(request)) {
        auto* line = new InfoLine(fact.label);
        line->setObjectName(QStringLiteral("decision-fact"));
        line->setDense(true);
        line->setInset(0);
        line->setTrailingText(fact.value);
        column->addWidget(line);
    }
    auto* caption = new ui::AppText(tApproval(QStringLiteral("sheet.asRecorded")), ui::textStyles().bodySmall,
                                    &theme::ColorTokens::mutedForeground);
    caption->setObjectName(QStringLiteral("decision-caption"));
    column->addWidget(caption);
    column->addSpacing(8);

    // Index 0 is approve and index 1 is reject. The tap handler below and select() use the same
    // numbering, so a change of order has to be made in all three places.
    m_selector = new ui::AppSegmented({tApproval(QStringLiteral("sheet.approve")), tApproval(QStringLiteral("sheet.reject"))},
                                      m_selected == ApprovalActionType::rejected ? 1 : 0);
    m_selector->setObjectName(QStringLiteral("decision-choice"));
    column->addWidget(m_selector);
    // The field and the confirm button are created without a label. The refresh() at the end of
    // the constructor sets both from m_selected.
    m_comment = new ui::AppField(QString(), 3);
    m_comment->setObjectName(QStringLiteral("decision-comment"));
    m_comment->setText(comments.value_or(QString()));
    column->addWidget(m_comment);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_close = new ui::AppButton(tApproval(QStringLiteral("sheet.close")), ui::AppButtonVariant::ghost);
    m_close->setObjectName(QStringLiteral("decision-close"));
    m_confirm = new ui::AppButton(QString());
    m_confirm->setObjectName(QStringLiteral("decision-confirm"));
    buttons->addWidget(m_close);
    buttons->addWidget(m_confirm);
    // The two buttons become children of the sheet only here. The tab order below needs widgets of
    // one window, so it has to be set after this call.
    column->addLayout(buttons);

    // Tab goes through the choice, the comment and the buttons in this order.
    setTabOrder(m_selector, m_comment->editor());
    setTabOrder(m_comment->editor(), m_close);
    setTabOrder(m_close, m_confirm);
    setFocusProxy(m_selector);
    // Only the selector and the comment's editor are filtered. The buttons are left out, so that
    // Enter on the close button is not taken as a confirmation.
    m_selector->installEventFilter(this);
    m_comment->editor()->installEventFilter(this);

    connect(m_selector, &ui::AppSegmented::segmentTapped, this,
            [this](int index) { select(index == 1 ? ApprovalActionType::rejected : ApprovalActionType::approved); });
    connect(m_comment, &ui::AppField::textChanged, this, &DecisionSheet::refresh);
    connect(m_close, &ui::AppButton::clicked, this, &DecisionSheet::closeRequested);
    connect(m_confirm, &ui::AppButton::clicked, this, [this] { Q_EMIT confirmed(choice()); });
    refresh();
}

// Reduces the action to approved or rejected as the constructor does, then moves the selector to
// match, so a call from code has the same effect as a tap.
void DecisionSheet::select(ApprovalActionType action)
{
    m_selected = action == ApprovalActionType::rejected ? ApprovalActionType::rejected : ApprovalActionType::approved;
    m_selector->setSelected(m_selected == ApprovalActionType::rejected ? 1 : 0);
    refresh();
}

// The comment is trimmed, and one with nothing left becomes no comment at all: "  ok " gives "ok",
// while three spaces give nullopt. Receivers therefore do not see an empty string here.
DecisionChoice DecisionSheet::choice() const
{
    const QString text = m_comment->text().trimmed();
    return DecisionChoice{m_selected, text.isEmpty() ? std::nullopt : std::optional<QString>(text)};
}

void DecisionSheet::refresh()
{
    const bool rejecting = m_selected == ApprovalActionType::rejected;
    m_comment->setLabel(tApproval(rejecting ? QStringLiteral("sheet.reason") : QStringLiteral("sheet.comments")));
    m_confirm->setLabel(tApproval(rejecting ? QStringLiteral("sheet.reject") : QStringLiteral("sheet.approve")));
}

// Enter and Return confirm from the selector as well as from the comment. Returning true keeps the
// key from the watched widget, so the editor does not also add a line break. Only Shift is tested,
// so Ctrl+Enter confirms too. Shift+Enter on the selector is passed on unhandled.
bool DecisionSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !key->modifiers().testFlag(Qt::ShiftModifier)) {
            Q_EMIT confirmed(choice());
            return true;
        }
        // Shift+Enter in the comment starts a new line.
        if (enter && watched == m_comment->editor()) {
            // The text goes in at the cursor and replaces a selection, as typing would.
            m_comment->textEdit()->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A null context gives nullopt without building a sheet, the same result as a dismissal, so
// callers cannot tell the two apart.
QCoro::Task<std::optional<DecisionChoice>> showDecisionSheet(QWidget* context, PendingDecision pending,
                                                            ApprovalActionType action, std::optional<QString> comments)
{
    if (!context)
        co_return std::nullopt;
    // The builder moves the pending decision and the comments into the sheet, so it can be run
    // only once. It refers to this coroutine's parameters, which last until the overlay has
    // finished.
    auto build = [&pending, action, &comments](ui::RouteCloser<DecisionChoice> closer) {
        auto* sheet = new DecisionSheet(std::move(pending), action, std::move(comments));
        QObject::connect(sheet, &DecisionSheet::confirmed, sheet, [closer](const DecisionChoice& choice) { closer.close(choice); });
        QObject::connect(sheet, &DecisionSheet::closeRequested, sheet, [closer] { closer.dismiss(); });
        QWidget* panel = ui::makeBottomSheet(QString(), sheet, kBottomRoom);
        // Focus given to the panel goes to the sheet and from there to the selector, so the keys
        // work as soon as the panel is focused.
        panel->setFocusProxy(sheet);
        return panel;
    };
    ui::OverlayOptions options = ui::bottomSheetOptions();
    options.objectName = QStringLiteral("decision-sheet-route");
    auto showing = ui::showOverlay<DecisionChoice>(context, std::move(build), options);
    co_return co_await std::move(showing);
}

} // namespace tarvo::approvals

#include "moc_decision_sheet.cpp"

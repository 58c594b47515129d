// The decision sheet: what it shows, the choice it hands back, and its use by keyboard alone.
#include "screens_fixture.h"

#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/decision_sheet.h"

#include "ui/app_field.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/bottom_sheet.h"
#include "ui/bottom_sheet_panel.h"

#include <QMouseEvent>
#include <QPlainTextEdit>

namespace tarvo::approvals::testing {
namespace {

// Most tests here keep the task that showDecisionSheet returns, settle so the sheet is up, act on
// its widgets and only then give the task to runTask. The answer is a DecisionChoice, or nullopt
// when the sheet was left without one.
class DecisionSheetTest : public ApprovalScreenTest {
protected:
    // The base set-up runs first, since showWidget and the head that pending() reads come from it.
    void SetUp() override
    {
        ApprovalScreenTest::SetUp();
        context = showWidget(new QWidget, QSize(720, 560));
    }

    // Builds the decision through the same fromJson readers that take JSON records. The defaults
    // give a three-day leave request by person-andi, waiting at step 1 for person-sari; a test
    // overrides just what it looks at.
    PendingDecision pending(const Json& metadata = Json{{"days", 3}, {"reason", "Family"}}, std::optional<QString> stepName = {},
                            std::optional<QString> notes = {}, const QString& kind = QStringLiteral("leave.request")) const
    {
        Json request = requestJson(QStringLiteral("r1"), QStringLiteral("person-andi"), QStringLiteral("in_progress"), metadata);
        request["entity_type"] = kind.toStdString();
        // Without notes the key is left out altogether, not sent as an empty text. The same goes
        // for the step's name below.
        if (notes)
            request["notes"] = *notes;
        Json step = stepJson(QStringLiteral("s1"), QStringLiteral("r1"), 1, QStringLiteral("person-sari"));
        if (stepName)
            step["name"] = *stepName;
        // The lookup is what turns ids into names: the request carries person-andi and the sheet
        // shows "Andi". It is shared and const, so the decision keeps it alive after this method
        // returns.
        auto lookup = std::make_shared<const ApprovalLookup>(
            ApprovalLookup::fromAnswers(head.company.anchor(), head.actions, head.approvers, Json::array()));
        return PendingDecision{ApprovalRequest::fromJson(request), ApprovalRequestStep::fromJson(step), lookup};
    }

    // Searches anew on every call, so a test that opens several sheets in turn gets the one that
    // is up now. It gives null when none is up.
    DecisionSheet* sheet() const { return find<DecisionSheet>(QStringLiteral("decision-sheet")); }

    QWidget* context = nullptr;
};

TEST_F(DecisionSheetTest, OpensWithTheAskedActionAndHandsBackTheChoice)
{
    // The task is kept, not waited for: the sheet has to be up before there is a button to press.
    auto task = showDecisionSheet(context, pending(), ApprovalActionType::rejected, QStringLiteral("Too long"));
    settle();
    ASSERT_NE(sheet(), nullptr);
    // Segment 0 is Approve and segment 1 is Reject.
    EXPECT_EQ(sheet()->selector()->selected(), 1);
    EXPECT_EQ(sheet()->commentField()->label(), QStringLiteral("Reason"));
    EXPECT_EQ(sheet()->commentField()->text(), QStringLiteral("Too long"));
    EXPECT_EQ(sheet()->confirmButton()->label(), QStringLiteral("Reject"));
    EXPECT_TRUE(sheet()->closeButton()->isEnabled());
    EXPECT_TRUE(sheet()->confirmButton()->isEnabled());
    // The click comes before runTask, because nothing else in the test would end the sheet.
    click(sheet()->confirmButton());
    EXPECT_EQ(runTask(std::move(task)), (DecisionChoice{ApprovalActionType::rejected, QStringLiteral("Too long")}));
    EXPECT_EQ(topRoute(), nullptr);
}

TEST_F(DecisionSheetTest, SwitchingTheChoiceRelabelsTheFieldAndTheButtonAndKeepsTheText)
{
    // Any action but a rejection opens on Approve.
    auto task = showDecisionSheet(context, pending(), ApprovalActionType::delegated, std::nullopt);
    settle();
    EXPECT_EQ(sheet()->selector()->selected(), 0);
    EXPECT_EQ(sheet()->commentField()->label(), QStringLiteral("Comments (optional)"));
    EXPECT_EQ(sheet()->confirmButton()->label(), QStringLiteral("Approve"));
    // The keys go to the editor inside the field, which is the widget that takes typing.
    QTest::keyClicks(sheet()->commentField()->editor(), QStringLiteral("Over budget"));
    // A segment is a rectangle within the selector and not a widget of its own, so the click is
    // aimed at the rectangle's centre, in the selector's coordinates.
    const QRectF reject = sheet()->selector()->segmentRect(1);
    QTest::mouseClick(sheet()->selector(), Qt::LeftButton, {}, reject.center().toPoint());
    settle();
    EXPECT_EQ(sheet()->commentField()->label(), QStringLiteral("Reason"));
    EXPECT_EQ(sheet()->confirmButton()->label(), QStringLiteral("Reject"));
    EXPECT_EQ(sheet()->commentField()->text(), QStringLiteral("Over budget"));
    QTest::mouseClick(sheet()->selector(), Qt::LeftButton, {}, sheet()->selector()->segmentRect(0).center().toPoint());
    settle();
    EXPECT_EQ(sheet()->commentField()->label(), QStringLiteral("Comments (optional)"));
    EXPECT_EQ(sheet()->confirmButton()->label(), QStringLiteral("Approve"));
    click(sheet()->confirmButton());
    // Text typed under Approve has lived through Reject and back, and goes out with the final
    // choice.
    EXPECT_EQ(runTask(std::move(task)), (DecisionChoice{ApprovalActionType::approved, QStringLiteral("Over budget")}));
}

TEST_F(DecisionSheetTest, TheCommentIsTrimmedAndABlankOneIsNone)
{
    // The last case is a comment that is present but empty, not a missing one. It ends as nullopt
    // just like the three blanks, so a caller never has to tell an empty comment from none; "  ok
    // " loses its two blanks on either side.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("  ok  "), QStringLiteral("ok")},
        {QString(), std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        // A rejection without a reason is taken as well.
        auto task = showDecisionSheet(context, pending(), ApprovalActionType::rejected, typed);
        settle();
        // Confirming ends this round's sheet before the next one opens; two at once would share
        // the name that sheet() searches for.
        click(sheet()->confirmButton());
        EXPECT_EQ(runTask(std::move(task)), (DecisionChoice{ApprovalActionType::rejected, expected}));
    }
}

TEST_F(DecisionSheetTest, CloseEscapeADragDownAndATapOutsideGiveNothing)
{
    enum class How { close, escape, drag, outside };
    for (How how : {How::close, How::escape, How::drag, How::outside}) {
        // A failure names the way out by its number: 0 close, 1 escape, 2 drag, 3 outside.
        SCOPED_TRACE(int(how));
        // The sheet starts with a valid action and a comment, so a nullopt below shows that both
        // are dropped and not that there was nothing to hand back.
        auto task = showDecisionSheet(context, pending(), ApprovalActionType::approved, QStringLiteral("x"));
        settle();
        auto* panel = find<ui::BottomSheetPanel>(QStringLiteral("app-bottom-sheet"));
        ASSERT_NE(panel, nullptr);
        switch (how) {
        case How::close:
            click(sheet()->closeButton());
            break;
        case How::escape:
            // Escape goes to whatever holds the focus, as from a real keyboard, so this also needs
            // the focus to be inside the sheet.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case How::drag: {
            // The press lands 10 pixels below the panel's top edge, halfway across. The drag then
            // runs down by the panel's whole height: a panel 300 high is dragged from y 10 to y
            // 310.
            const QPoint from(panel->width() / 2, 10);
            const QPoint to(panel->width() / 2, 10 + panel->height());
            QTest::mousePress(panel, Qt::LeftButton, {}, from);
            // A move changes no button, hence NoButton, but reports the left one as still held,
            // which is what makes it part of a drag. The event lives on the stack, which suits
            // sendEvent; postEvent would take ownership and delete it.
            QMouseEvent move(QEvent::MouseMove, QPointF(to), panel->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(panel, &move);
            QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
            break;
        }
        case How::outside:
            // The point is in the route's top left corner, clear of the panel at the bottom.
            QTest::mouseClick(topRoute(), Qt::LeftButton, {}, QPoint(5, 5));
            break;
        }
        EXPECT_EQ(runTask(std::move(task)), std::nullopt);
        settle();
        EXPECT_EQ(topRoute(), nullptr);
    }
}

TEST_F(DecisionSheetTest, UsableByKeyboardAlone)
{
    auto task = showDecisionSheet(context, pending(), ApprovalActionType::approved, std::nullopt);
    settle();
    // The choice has the focus first; the arrow keys change it.
    ASSERT_EQ(QApplication::focusWidget(), sheet()->selector());
    // Right moves from segment 0 to segment 1, which is the rejection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(sheet()->selected(), ApprovalActionType::rejected);
    // Tab goes to the comment, then to "Close", then to the confirm button, and round again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet()->commentField()->editor());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Over budget"));
    // Shift+Enter starts a new line; Enter confirms.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("this month"));
    // Tab has to leave the editor and not type a tab character, which would turn up in the comment
    // compared below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet()->closeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet()->confirmButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet()->selector());
    // The focus is back on the selector, so Enter confirms from there too, without going to the
    // confirm button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(runTask(std::move(task)), (DecisionChoice{ApprovalActionType::rejected, QStringLiteral("Over budget\nthis month")}));

    // Enter on "Close" closes without a choice.
    auto closing = showDecisionSheet(context, pending(), ApprovalActionType::approved, std::nullopt);
    settle();
    // The new sheet starts on the selector again: one Tab reaches the comment, the second "Close".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet()->closeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(runTask(std::move(closing)), std::nullopt);
}

TEST_F(DecisionSheetTest, ShowsWhatIsDecidedAsTheHeadRecordsIt)
{
    auto task = showDecisionSheet(context, pending(), ApprovalActionType::approved, std::nullopt);
    settle();
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-what"))->text(), QStringLiteral("Leave"));
    // The sender's name comes from the lookup and the step's number from its record. An unnamed
    // step adds nothing after the count.
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-who"))->text(), QStringLiteral("From Andi \u00B7 Step 1 of 2"));
    // Without notes there is no widget at all, not an empty one.
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-notes")), nullptr);
    // Each fact is joined as title=value, so one comparison covers the labels, the values and
    // their order: {"days": 3} becomes "Days=3".
    QStringList facts;
    for (InfoLine* line : findAll<InfoLine>(QStringLiteral("decision-fact")))
        facts.append(line->title() + QLatin1Char('=') + line->trailingText());
    EXPECT_EQ(facts, (QStringList{"Days=3", "Reason=Family"}));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-caption"))->text(), QStringLiteral("As recorded on the head"));
    // Above the keyboard (none here) the sheet keeps 16 pixels.
    EXPECT_EQ(find<ui::BottomSheetBody>(QStringLiteral("app-bottom-sheet-body"))->bottomPadding(), 16);
    EXPECT_TRUE(tarvo::testing::layoutProblems(topRoute()).isEmpty()) << tarvo::testing::layoutProblems(topRoute()).join('\n').toStdString();
    // This sheet is closed and its task run to the end before the next opens, as the lookups by
    // name below would otherwise meet two sheets.
    click(sheet()->closeButton());
    runTask(std::move(task));

    // A named step and notes; a kind of change without fields shows no facts but the caption.
    auto other = showDecisionSheet(context, pending(Json{{"name", "Kopi"}}, QStringLiteral("Supervisor"), QStringLiteral("Urgent"),
                                                    QStringLiteral("pos.saveProduct")),
                                   ApprovalActionType::approved, std::nullopt);
    settle();
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-what"))->text(), QStringLiteral("Product change"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-who"))->text(),
              QStringLiteral("From Andi \u00B7 Step 1 of 2 \u00B7 Supervisor"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-notes"))->text(), QStringLiteral("Urgent"));
    // The metadata does hold a name, "Kopi", yet no line shows it: the kind of request decides
    // which fields become facts.
    EXPECT_TRUE(findAll<InfoLine>(QStringLiteral("decision-fact")).isEmpty());
    EXPECT_NE(find<ui::AppText>(QStringLiteral("decision-caption")), nullptr);
    click(sheet()->closeButton());
    runTask(std::move(other));

    // In Indonesian.
    LanguageScope indonesian(Language::Indonesian);
    // Opened within the language scope, so the sheet's texts are made in Indonesian from the
    // start.
    auto id = showDecisionSheet(context, pending(), ApprovalActionType::rejected, std::nullopt);
    settle();
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-who"))->text(), QStringLiteral("Dari Andi \u00B7 Langkah 1 dari 2"));
    EXPECT_EQ(sheet()->commentField()->label(), QStringLiteral("Alasan"));
    EXPECT_EQ(sheet()->confirmButton()->label(), QStringLiteral("Tolak"));
    EXPECT_EQ(sheet()->closeButton()->label(), QStringLiteral("Tutup"));
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("decision-caption"))->text(), QStringLiteral("Seperti yang tercatat di kepala toko"));
    click(sheet()->closeButton());
    runTask(std::move(id));
}

// With a null context the task ends by itself with nullopt. No click is needed, and a caller
// cannot tell this from a sheet that was closed.
TEST_F(DecisionSheetTest, NothingShowsWithoutAScreenToShowItOn)
{
    EXPECT_EQ(runTask(showDecisionSheet(nullptr, pending(), ApprovalActionType::approved, std::nullopt)), std::nullopt);
}

} // namespace
} // namespace tarvo::approvals::testing

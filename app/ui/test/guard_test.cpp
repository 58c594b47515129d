#include "ui/app_button.h"
#include "ui/guard.h"
#include "ui/snackbar.h"
#include "ui_fixture.h"

#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

using namespace tarvo::ui;

namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

FeaturePolicy policyCatchingCalls()
{
    FeaturePolicy policy;
    policy.feature = QStringLiteral("test");
    policy.describe = [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Refused& e) {
            return ActionFailure{ActionFailure::Kind::call, QStringLiteral("forbidden"), QString::fromUtf8(e.what()), {}};
        } catch (const std::exception& e) {
            return ActionFailure{ActionFailure::Kind::other, {}, QString::fromUtf8(e.what()), {}};
        }
    };
    policy.guardCatches = {ActionFailure::Kind::call};
    policy.guardMessage = [](const ActionFailure& f) { return f.code + QStringLiteral(": ") + f.message; };
    return policy;
}

QCoro::Task<void> succeed()
{
    co_return;
}
QCoro::Task<void> refuse()
{
    throw Refused("no");
    co_return;
}
QCoro::Task<void> breakDown()
{
    throw std::logic_error("broken");
    co_return;
}
QCoro::Task<int> answer()
{
    co_return 42;
}
QCoro::Task<int> refuseAnswer()
{
    throw Refused("later");
    co_return 0;
}

class GuardTest : public UiTest {
protected:
    void TearDown() override
    {
        dismissSnackbar();
        UiTest::TearDown();
    }
};

} // namespace

TEST_F(GuardTest, TrueOnSuccessFalseWithTheMessageOnACaughtFailureAndOtherFailuresPassOn)
{
    auto* context = add(new QWidget());
    using tarvo::testing::runTask;
    EXPECT_TRUE(runTask(guard(context, succeed, policyCatchingCalls())));
    EXPECT_EQ(currentSnackbar(), nullptr);

    EXPECT_FALSE(runTask(guard(context, refuse, policyCatchingCalls())));
    ASSERT_NE(currentSnackbar(), nullptr);
    EXPECT_EQ(currentSnackbar()->message(), QStringLiteral("forbidden: no"));
    dismissSnackbar();

    EXPECT_THROW(runTask(guard(context, breakDown, policyCatchingCalls())), std::logic_error);
    EXPECT_EQ(currentSnackbar(), nullptr);

    // A screen that has gone gets no message; the result is still false.
    QPointer<QWidget> gone(new QWidget());
    delete gone.data();
    EXPECT_FALSE(runTask(guard(gone, refuse, policyCatchingCalls())));
    EXPECT_EQ(currentSnackbar(), nullptr);
}

TEST_F(GuardTest, AGuardedValueIsGivenOnSuccessAndNothingAfterACaughtFailure)
{
    auto* context = add(new QWidget());
    using tarvo::testing::runTask;
    EXPECT_EQ(runTask(guardValue<int>(context, answer, policyCatchingCalls())), 42);
    EXPECT_EQ(runTask(guardValue<int>(context, refuseAnswer, policyCatchingCalls())), std::nullopt);
    ASSERT_NE(currentSnackbar(), nullptr);
    EXPECT_EQ(currentSnackbar()->message(), QStringLiteral("forbidden: later"));
}

namespace {

QPointer<QWidget> strayTo;

// An action that takes the focus elsewhere while it runs (the way a busy page disables what had
// it, or rebuilds around it), then fails or completes.
QCoro::Task<void> wanderThenRefuse()
{
    strayTo->setFocus(Qt::OtherFocusReason);
    throw Refused("no");
    co_return;
}
QCoro::Task<void> wanderThenSucceed()
{
    strayTo->setFocus(Qt::OtherFocusReason);
    co_return;
}

} // namespace

// After an action, failed or not, the keys go on to the field the person was typing in, not to
// wherever the focus strayed meanwhile (the back arrow of the page's bar, say).
TEST_F(GuardTest, TheFocusStaysOnTheFieldThePersonWasIn)
{
    using tarvo::testing::runTask;
    auto* back = add(new QPushButton(QStringLiteral("Back")));
    auto* field = add(new QLineEdit());
    window->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_TRUE(field->hasFocus());
    strayTo = back;
    EXPECT_FALSE(runTask(guard(field, wanderThenRefuse, policyCatchingCalls())));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(runTask(guard(field, wanderThenSucceed, policyCatchingCalls())));
    EXPECT_TRUE(field->hasFocus());

    // A field that went away or was disabled meanwhile is left alone.
    field->setEnabled(false);
    EXPECT_TRUE(runTask(guard(back, wanderThenSucceed, policyCatchingCalls())));
    EXPECT_TRUE(back->hasFocus());
    strayTo = nullptr;
}

// A button disabled while its action runs (a page's busy state) loses the focus to whatever comes
// next; enabled again, it takes the focus back, unless the person moved it.
TEST_F(GuardTest, AButtonDisabledWhileBusyTakesTheFocusBack)
{
    auto* back = add(new AppButton(QStringLiteral("Back")));
    auto* save = add(new AppButton(QStringLiteral("Save")));
    auto* other = add(new QLineEdit());
    window->activateWindow();
    save->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(save->hasFocus());
    save->setEnabled(false);
    EXPECT_FALSE(save->hasFocus());
    save->setEnabled(true);
    EXPECT_TRUE(save->hasFocus());

    // Moved by the person meanwhile: left where they put it.
    save->setEnabled(false);
    back->setFocus(Qt::MouseFocusReason);
    save->setEnabled(true);
    EXPECT_TRUE(back->hasFocus());
    EXPECT_FALSE(other->hasFocus());
}

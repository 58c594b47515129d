#include "ui/guard.h"
#include "ui/snackbar.h"
#include "ui_fixture.h"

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

Q_LOGGING_CATEGORY(lcGuardTestFeature, "tarvo.guardtest")

// The categories of the lines logged while it lives, each "<category>: <text>".
class CategoryLog {
public:
    CategoryLog() : m_previous(qInstallMessageHandler(&CategoryLog::handle)) { s_lines.clear(); }
    ~CategoryLog() { qInstallMessageHandler(m_previous); }
    CategoryLog(const CategoryLog&) = delete;
    CategoryLog& operator=(const CategoryLog&) = delete;
    static QStringList lines() { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        s_lines << QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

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

// A feature that names its log category gets the guard's line there.
TEST_F(GuardTest, ACaughtFailureIsLoggedInTheFeaturesCategory)
{
    auto* context = add(new QWidget());
    using tarvo::testing::runTask;
    FeaturePolicy policy = policyCatchingCalls();
    {
        CategoryLog log;
        EXPECT_FALSE(runTask(guard(context, refuse, policy)));
        EXPECT_EQ(CategoryLog::lines().filter(QStringLiteral("action failed")).size(), 1);
        EXPECT_TRUE(CategoryLog::lines().filter(QStringLiteral("action failed")).first().startsWith(
            QStringLiteral("tarvo.ui.guard: test action failed")));
    }
    dismissSnackbar();
    policy.log = lcGuardTestFeature;
    CategoryLog log;
    EXPECT_FALSE(runTask(guard(context, refuse, policy)));
    EXPECT_EQ(CategoryLog::lines().filter(QStringLiteral("action failed")),
              QStringList{QStringLiteral("tarvo.guardtest: test action failed: ")});
}

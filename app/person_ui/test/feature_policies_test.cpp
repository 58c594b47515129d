/*
 * Checks how the person-mode features turn failures of head actions into what a user sees. The
 * tests build a ui::FeaturePolicy from a feature's exported rules, then either run ui::guard over
 * a failing task and read the snackbar, or call the policy's own line functions. Expected texts
 * are spelled out in English and Indonesian. The language, the snackbar and the instant-animation
 * switch outlive a single check, so the fixture and the run helper reset them. The last test asks
 * the shared text table for its own list of problems.
 */
#include "person_ui/feature_policies.h"
#include "person_ui/person_ui_strings.h"

#include "approvals/screens/section.h"
#include "expense/screens/person_feature.h"
#include "leave/screens/person_feature.h"
#include "news/screens/person_feature.h"
#include "people/screens/person_feature.h"

#include "sync/transport/call_client.h"
#include "sync/transport/frame_channel.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/guard.h"
#include "ui/paint.h"
#include "ui/snackbar.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace tarvo;
using namespace tarvo::person_ui;
using tarvo::testing::runTask;

namespace {

// The failures a head action can end with, one of each kind.
struct FailureCase {
    const char* name;
    std::function<std::exception_ptr()> make;
};
// The order is part of the tests: the outcome columns of the first test follow it, and later tests
// pick entries by index (0 refused, 1 closed, 3 no head, 4 bad answer). A new entry belongs at the
// end, and the loops that count to 5 must grow with it.
const FailureCase kFailures[] = {
    {"refused", [] { return std::make_exception_ptr(sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("Only the owner may"))); }},
    {"closed", [] { return std::make_exception_ptr(sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The link is closed"))); }},
    {"invalid", [] { return std::make_exception_ptr(sync::CallFailed(QStringLiteral("invalid"), QStringLiteral("Name is empty"))); }},
    {"no head", [] { return std::make_exception_ptr(sync::SocketError(QStringLiteral("No head found"))); }},
    {"bad answer", [] { return std::make_exception_ptr(FormatError(QStringLiteral("The answer has no code"))); }},
};

// Each feature's rules, as its screens export them.
struct PolicyCase {
    const char* name;
    const HeadFailureRules* rules;
    // Builds a new policy at each call, so a test decides whether that happens before or after it
    // sets the language.
    ui::FeaturePolicy make() const { return headPolicy(*rules); }
};
const PolicyCase kPolicies[] = {
    {"approval", &approvals::approvalFailures},
    {"people", &people::peopleFailures},
    {"leave", &leave::leaveFailures},
    {"expense", &expense::expenseFailures},
    {"announcements", &news::newsFailures},
};

// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is therefore kept in the task and comes out where the guard awaits it, as with a real
// head call, instead of leaving the plain call that creates the task.
QCoro::Task<void> failWith(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return;
}

// What the guard did with one failure: the message it showed, or that it passed the failure on.
struct Outcome {
    // Stays empty when no snackbar was up once the guard had ended; together with passedOn false,
    // that would mean the failure was swallowed silently.
    std::optional<QString> shown;
    bool passedOn = false;
    bool operator==(const Outcome&) const = default;
};
Outcome shown(const char* message)
{
    return {QString::fromUtf8(message), false};
}
const Outcome kPassedOn{std::nullopt, true};

class FeaturePoliciesTest : public ::testing::Test {
protected:
    // The guard needs a live, themed widget to put its snackbar on, so the window is shown and its
    // events are processed before the test body starts. Instant animations keep the snackbar
    // checks from depending on timing.
    void SetUp() override
    {
        ui::Animations::setInstant(true);
        window = std::make_unique<QWidget>();
        theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
        window->resize(400, 600);
        window->show();
        tarvo::testing::processEvents();
    }
    // The snackbar goes before the window it was shown over. Instant animations and the language
    // are global, so both are put back for the tests that run after this one in the same process.
    void TearDown() override
    {
        ui::dismissSnackbar();
        window.reset();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
        setLanguage(Language::English);
    }

    // Runs a task that fails with `failure` under the guard and reports which of two ways it went.
    // If the guard handles the failure, it must return false and the snackbar's text becomes the
    // outcome. If the exception comes out of runTask, the outcome is passedOn, and no snackbar may
    // be up as well, or the user would be told twice.
    Outcome run(const ui::FeaturePolicy& policy, std::exception_ptr failure)
    {
        // A snackbar left from the previous failure would otherwise be read as this one's message.
        ui::dismissSnackbar();
        Outcome outcome;
        try {
            const bool done = runTask(ui::guard(window.get(), [failure] { return failWith(failure); }, policy));
            EXPECT_FALSE(done);
        } catch (...) {
            outcome.passedOn = true;
            EXPECT_EQ(ui::currentSnackbar(), nullptr);
            return outcome;
        }
        if (auto* toast = ui::currentSnackbar())
            outcome.shown = toast->message();
        return outcome;
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

// The features differ in three places. The approval rules show every failure, with the type name
// in front of the last two, such as "SocketError: No head found". The people rules put words
// before a refusal and treat a closed link like a head out of reach. Apart from approval, the
// features pass a bad answer on. Messages that came with the failure stay as they are in both
// languages; the features' own words change.
TEST_F(FeaturePoliciesTest, EachFailureKindUnderEachFeaturesGuard)
{
    // Rows: the features; columns: the failures of kFailures, in English and then in Indonesian.
    struct Row {
        const char* policy;
        Language language;
        // One outcome for each entry of kFailures, in the same order.
        Outcome outcomes[5];
    };
    const Row table[] = {
        {"approval", Language::English,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("SocketError: No head found"), shown("FormatError: The answer has no code")}},
        {"people", Language::English,
         {shown("Not allowed: Only the owner may"), shown("Can't reach the head."), shown("Name is empty"),
          shown("Can't reach the head."), kPassedOn}},
        {"leave", Language::English,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("Can't reach the head."), kPassedOn}},
        {"expense", Language::English,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("Can't reach the head."), kPassedOn}},
        {"announcements", Language::English,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("Can't reach the head."), kPassedOn}},
        {"approval", Language::Indonesian,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("SocketError: No head found"), shown("FormatError: The answer has no code")}},
        {"people", Language::Indonesian,
         {shown("Tidak diizinkan: Only the owner may"), shown("Kepala toko tidak terjangkau."), shown("Name is empty"),
          shown("Kepala toko tidak terjangkau."), kPassedOn}},
        {"leave", Language::Indonesian,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("Kepala toko tidak terjangkau."), kPassedOn}},
        {"expense", Language::Indonesian,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("Kepala toko tidak terjangkau."), kPassedOn}},
        {"announcements", Language::Indonesian,
         {shown("Only the owner may"), shown("The link is closed"), shown("Name is empty"),
          shown("Kepala toko tidak terjangkau."), kPassedOn}},
    };
    for (const Row& row : table) {
        const PolicyCase* policy = nullptr;
        for (const PolicyCase& p : kPolicies) {
            if (QLatin1String(p.name) == QLatin1String(row.policy))
                policy = &p;
        }
        // A misspelled policy name in the table stops the test here, before the null pointer is
        // used.
        ASSERT_NE(policy, nullptr);
        setLanguage(row.language);
        for (int i = 0; i < 5; ++i) {
            const Outcome outcome = run(policy->make(), kFailures[i].make());
            EXPECT_EQ(outcome.shown, row.outcomes[i].shown)
                << row.policy << " / " << kFailures[i].name << " / " << languageCode(row.language).toStdString();
            EXPECT_EQ(outcome.passedOn, row.outcomes[i].passedOn) << row.policy << " / " << kFailures[i].name;
        }
    }
}

// Approval alone promises another try in its error line, and it is also the one whose builder gets
// a reload; the table ties the two together for each feature.
TEST_F(FeaturePoliciesTest, ErrorLinesAndReloadForTheBuilder)
{
    struct Row {
        const char* policy;
        const char* english;
        const char* indonesian;
        bool reload;
    };
    const Row rows[] = {
        {"approval", "Can't reach the head. Trying again\u2026", "Kepala toko tidak terjangkau. Mencoba lagi\u2026", true},
        {"people", "Can't reach the head.", "Kepala toko tidak terjangkau.", false},
        {"leave", "Can't reach the head.", "Kepala toko tidak terjangkau.", false},
        {"expense", "Can't reach the head.", "Kepala toko tidak terjangkau.", false},
        {"announcements", "Can't reach the head.", "Kepala toko tidak terjangkau.", false},
    };
    for (const Row& row : rows) {
        for (const PolicyCase& p : kPolicies) {
            if (QLatin1String(p.name) != QLatin1String(row.policy))
                continue;
            const ui::FeaturePolicy policy = p.make();
            EXPECT_EQ(policy.feature, QString::fromUtf8(row.policy));
            // The policy already exists when the language is switched, and the same object must
            // answer in both languages. Its texts therefore have to be looked up at each call; a
            // text stored when the policy was made would fail one of the two halves.
            setLanguage(Language::English);
            EXPECT_EQ(policy.errorLine(), QString::fromUtf8(row.english));
            EXPECT_EQ(policy.tryAgainLabel(), QStringLiteral("Try again"));
            setLanguage(Language::Indonesian);
            EXPECT_EQ(policy.errorLine(), QString::fromUtf8(row.indonesian));
            EXPECT_EQ(policy.tryAgainLabel(), QStringLiteral("Coba lagi"));
            EXPECT_EQ(policy.builderGetsReload, row.reload);
        }
    }
    // The approval line ends in the one ellipsis character.
    setLanguage(Language::English);
    EXPECT_TRUE(headPolicy(approvals::approvalFailures).errorLine().endsWith(QChar(0x2026)));
}

TEST_F(FeaturePoliciesTest, AFailedViewPromisesAnotherTryOnlyWhenTheLinkWillBringOne)
{
    // A head out of reach and a lost session: the link keeps trying and the view reads again
    // when it is back. A refusal, a call that timed out on an open session and a fault are not
    // tried again by themselves.
    setLanguage(Language::English);
    const QString retrying = QStringLiteral("Can't reach the head. Trying again\u2026");
    // Not in kFailures: it has the same type as the closed link and differs in its code, which is
    // what decides here between the line with the promise and the one without.
    const auto timedOut = std::make_exception_ptr(sync::CallFailed(QStringLiteral("failed"), QStringLiteral("No answer")));
    for (const PolicyCase& p : kPolicies) {
        const ui::FeaturePolicy policy = p.make();
        // Stops the test before the lambda below calls a failureLine that was not set.
        ASSERT_TRUE(policy.failureLine) << p.name;
        // Takes the same two steps for each failure: describe turns the exception into the form
        // failureLine accepts, and failureLine words it.
        const auto line = [&](std::exception_ptr failure) { return policy.failureLine(policy.describe(failure)); };
        EXPECT_EQ(line(kFailures[3].make()), retrying) << p.name;
        EXPECT_EQ(line(kFailures[1].make()), retrying) << p.name;
        EXPECT_EQ(line(timedOut), QStringLiteral("Can't reach the head.")) << p.name;
        // Looks for the refusal's text inside the line and not for an exact match, since a feature
        // may put its own words around it.
        EXPECT_FALSE(line(kFailures[0].make()).contains(QStringLiteral("Trying again"))) << p.name;
        EXPECT_TRUE(line(kFailures[0].make()).contains(QStringLiteral("Only the owner may"))) << p.name;
        // The line is the same for all features, although under the guard approval shows this
        // failure and the others pass it on.
        EXPECT_EQ(line(kFailures[4].make()), QStringLiteral("Couldn't load this: The answer has no code")) << p.name;
    }
    setLanguage(Language::Indonesian);
    const ui::FeaturePolicy leavePolicy = headPolicy(leave::leaveFailures);
    EXPECT_EQ(leavePolicy.failureLine(leavePolicy.describe(kFailures[3].make())),
              QStringLiteral("Kepala toko tidak terjangkau. Mencoba lagi\u2026"));
}

// An action can end after its screen was closed. The guard must then neither touch the deleted
// widget nor let the refusal escape, and it reports false as for any action that did not succeed.
TEST_F(FeaturePoliciesTest, AGuardOverAScreenThatHasGoneShowsNothingAndGivesFalse)
{
    for (const PolicyCase& p : kPolicies) {
        QPointer<QWidget> gone(new QWidget(window.get()));
        // Deleting the widget clears the QPointer, so the guard below is handed a null target
        // while the parent window is still alive.
        delete gone.data();
        ui::dismissSnackbar();
        const auto failure = kFailures[0].make();
        EXPECT_FALSE(runTask(ui::guard(gone, [failure] { return failWith(failure); }, p.make()))) << p.name;
        EXPECT_EQ(ui::currentSnackbar(), nullptr) << p.name;
    }
}

TEST(PersonUiStrings, EveryTextHasBothLanguages)
{
    // On a failure the problems are printed one to a line, so the test output names what has to be
    // mended in the table.
    EXPECT_TRUE(PersonUiStrings::instance().problems().isEmpty())
        << PersonUiStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

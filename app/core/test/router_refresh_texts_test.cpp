/*
 * Checks that a refresh signal reaches its listeners, and that text tables look up, fill in and
 * check their texts. The current language is one value for the whole process, so the tests that
 * depend on it set it themselves, and the last one puts Indonesian back.
 */
#include "core/router_refresh.h"
#include "core/texts.h"

#include "testing/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tarvo;

TEST(RouterRefresh, NoListenerDoesNothingAndTwoListenersAreCalledOnce)
{
    RouterRefresh refresh;
    refresh.fire(); // nobody listens: nothing happens, nothing fails
    int a = 0, b = 0;
    QObject::connect(&refresh, &RouterRefresh::refreshed, [&] { ++a; });
    QObject::connect(&refresh, &RouterRefresh::refreshed, [&] { ++b; });
    refresh.fire();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(TextTable, LooksUpInTheCurrentLanguageWithPositionalParameters)
{
    // The two "order" texts use their parameters in opposite order: with 3 and 5, English gives "3
    // of 5" and Indonesian "5 dari 3".
    const TextTable table(QStringLiteral("test"), {
        {"greet", "Halo, %1", "Hello, %1"},
        {"order", "%2 dari %1", "%1 of %2"},
    });
    setLanguage(Language::English);
    EXPECT_EQ(table.text(QStringLiteral("greet"), {QStringLiteral("Ana")}), QStringLiteral("Hello, Ana"));
    EXPECT_EQ(table.text(QStringLiteral("order"), {QStringLiteral("3"), QStringLiteral("5")}), QStringLiteral("3 of 5"));
    setLanguage(Language::Indonesian);
    EXPECT_EQ(table.text(QStringLiteral("order"), {QStringLiteral("3"), QStringLiteral("5")}), QStringLiteral("5 dari 3"));
    // A parameter's own text is never scanned for placeholders.
    EXPECT_EQ(table.text(QStringLiteral("greet"), {QStringLiteral("%1%2")}), QStringLiteral("Halo, %1%2"));
    EXPECT_EQ(table.text(QStringLiteral("missing")), QStringLiteral("missing"));
    // Only the set of parameters is compared, so the different order in "order" is no problem.
    EXPECT_TRUE(table.problems().isEmpty());
}

TEST(TextTable, CompletenessCheckFindsEveryProblem)
{
    const TextTable table(QStringLiteral("broken"), {
        {"a", "", "A"},
        {"b", "B", ""},
        {"c", "%1 C", "C"},
        {"a", "again", "again"},
    });
    // Repeated keys come first, then the faults of the entries in table order. The second "a" is
    // dropped, so its texts do not hide the missing Indonesian one.
    EXPECT_EQ(table.problems(), QStringList({"a: key given twice", "a: no Indonesian text", "b: no English text",
                                             "c: the two texts take different parameters"}));
}

TEST(Language, SwitchingTellsListenersOnce)
{
    // A known start makes the first call below a real switch, whatever ran before.
    setLanguage(Language::Indonesian);
    int calls = 0;
    auto c = QObject::connect(&LanguageNotifier::instance(), &LanguageNotifier::languageChanged, [&] { ++calls; });
    setLanguage(Language::English);
    setLanguage(Language::English);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(languageCode(currentLanguage()), QStringLiteral("en"));
    // The lambda refers to the local `calls` while the notifier outlives the test, so a connection
    // left behind would write to a dead variable at a later switch.
    QObject::disconnect(c);
    setLanguage(Language::Indonesian);
}

#include "person_ui/send_once.h"

#include "sync/transport/call_client.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person_ui;

namespace {

// A head that holds `records` records like the one sent; a send adds one when it `arrives`, and
// then fails with `failure` (no failure: answered).
struct FakeHead {
    qsizetype records = 0;
    int counts = 0;
    int sends = 0;
    bool arrives = true;
    std::exception_ptr failure;

    static QCoro::Task<qsizetype> count(FakeHead* head)
    {
        ++head->counts;
        co_return head->records;
    }
    static QCoro::Task<void> send(FakeHead* head)
    {
        ++head->sends;
        if (head->arrives)
            ++head->records;
        if (head->failure)
            std::rethrow_exception(head->failure);
        co_return;
    }
};

void tryOnce(FakeHead& head, const std::shared_ptr<SendOnceState>& state, const Json& content)
{
    std::function<QCoro::Task<qsizetype>()> count = [&head] { return FakeHead::count(&head); };
    std::function<QCoro::Task<void>()> send = [&head] { return FakeHead::send(&head); };
    tarvo::testing::runTask(sendOnce(state, content, count, send));
}

std::exception_ptr failed(const char* code)
{
    return std::make_exception_ptr(sync::CallFailed(QString::fromLatin1(code), QStringLiteral("no")));
}

} // namespace

TEST(SendOnce, ALostAnswerIsCheckedOnTheHeadBeforeSendingAgain)
{
    const struct {
        const char* why;
        const char* code;  // the first try's failure
        bool arrives;      // whether the first try reached the head
        int sends;         // tries sent in all after the second press
        int counts;        // counts made in all
    } cases[] = {
        // The session ended or the call timed out after the head made the record: no second one.
        {"timed out, arrived", "failed", true, 1, 2},
        {"session ended, arrived", "closed", true, 1, 2},
        // The answer was lost and nothing arrived: sent again.
        {"timed out, lost", "failed", false, 2, 2},
        // A refusal leaves no doubt: sent again without asking the head first.
        {"refused", "invalid", false, 2, 1},
    };
    for (const auto& c : cases) {
        FakeHead head;
        head.records = 3; // records like it from before stay out of the reckoning
        head.arrives = c.arrives;
        head.failure = failed(c.code);
        auto state = std::make_shared<SendOnceState>();
        const Json content{{"day", "2025-05-05"}};
        EXPECT_THROW(tryOnce(head, state, content), sync::CallFailed) << c.why;
        head.arrives = true;
        head.failure = nullptr;
        EXPECT_NO_THROW(tryOnce(head, state, content)) << c.why;
        EXPECT_EQ(head.sends, c.sends) << c.why;
        EXPECT_EQ(head.counts, c.counts) << c.why;
        EXPECT_EQ(head.records, 4) << c.why;
    }
}

TEST(SendOnce, ChangedContentAndASecondRecordAfterSuccessStartAfresh)
{
    FakeHead head;
    head.failure = failed("failed");
    head.arrives = false;
    auto state = std::make_shared<SendOnceState>();
    EXPECT_THROW(tryOnce(head, state, Json{{"amount", 1}}), sync::CallFailed);
    // Another amount is another claim: counted afresh and sent.
    head.failure = nullptr;
    head.arrives = true;
    tryOnce(head, state, Json{{"amount", 2}});
    EXPECT_EQ(head.sends, 2);
    EXPECT_EQ(head.counts, 2);
    // After a success the same content again is a new record, counted afresh.
    tryOnce(head, state, Json{{"amount", 2}});
    EXPECT_EQ(head.sends, 3);
    EXPECT_EQ(head.counts, 3);
    EXPECT_FALSE(answerMayBeLost(std::make_exception_ptr(StateError(QStringLiteral("no")))));
}

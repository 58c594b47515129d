// What the in-memory repository adds for tests: injected failures and held calls.
#include "testing/pos/pos_fixture.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class InMemoryRepository : public PosFixture {};

TEST_F(InMemoryRepository, AFailureBeforeWritingChangesNothingAndAfterWritingKeepsTheWrite)
{
    repo->failNext(RepoOp::openShift, StateError(QStringLiteral("refused")));
    EXPECT_TRUE(failureOf<StateError>(repo->openShift(config.branchId, ana, std::nullopt, 0, config.terminalId)));
    EXPECT_EQ(run(repo->findOpenShift(ana.id)), std::nullopt);

    repo->failNext(RepoOp::openShift, TimeoutError(QStringLiteral("lost")), FailAt::afterWriting);
    EXPECT_TRUE(failureOf<TimeoutError>(repo->openShift(config.branchId, ana, std::nullopt, 0, config.terminalId)));
    const auto written = run(repo->findOpenShift(ana.id));
    ASSERT_TRUE(written);

    // Each injection strikes once, and only the operation it names.
    EXPECT_EQ(run(repo->getShift(written->id)), *written);
    EXPECT_EQ(repo->callCount(RepoOp::openShift), 2);
    EXPECT_EQ(repo->callCount(RepoOp::findOpenShift), 2);
}

TEST_F(InMemoryRepository, AHeldCallWaitsForItsRelease)
{
    repo->holdNext(RepoOp::terminalCashiers);
    QCoro::Task<QList<Cashier>> held = repo->terminalCashiers();
    tarvo::testing::processEvents();
    EXPECT_FALSE(held.isReady());
    // Only the next call is held.
    EXPECT_EQ(run(repo->terminalCashiers()).size(), 3);
    repo->release(RepoOp::terminalCashiers);
    EXPECT_EQ(run(std::move(held)).size(), 3);
}

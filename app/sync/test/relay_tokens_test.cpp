/*
 * Covers the text forms of relay tokens and the wallet that spends them one at a time. The wallet
 * takes a token from the front, hands it to an action and, if that fails, puts it back only when
 * the error says the relay was not reached. Small coroutines stand for those actions, and a
 * counter records how often the wallet reports a changed list.
 */
#include "sync/transport/relay.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::sync;
using tarvo::testing::runTask;

namespace {

// The other two parts are derived from kid, so tokens with different letters differ in all three.
RelayToken token(const char* kid)
{
    return RelayToken(QString::fromLatin1(kid), QByteArray("m-") + kid, QByteArray("s-") + kid);
}

QCoro::Task<QString> failWith(std::optional<RelayToken> used, QString* seen, bool reached)
{
    *seen = used ? used->kid() : QStringLiteral("<none>");
    throw RelayUnavailable(QStringLiteral("x"), reached, false);
    // Never reached, but co_return is what makes this a coroutine, so the exception arrives
    // through the task and not from the call.
    co_return QString();
}

QCoro::Task<QString> succeed(std::optional<RelayToken> used)
{
    co_return used ? used->kid() : QStringLiteral("<none>");
}

QCoro::Task<QString> failOther(std::optional<RelayToken>)
{
    throw StateError(QStringLiteral("boom"));
    co_return QString();
}

} // namespace

TEST(RelayToken, HeaderAndJson)
{
    // Empty parts still leave their dots, so the header keeps three fields.
    EXPECT_EQ(RelayToken(QStringLiteral("k"), {}, {}).header(), QStringLiteral("TarvoRelayToken k.."));
    EXPECT_EQ(RelayToken(QStringLiteral("k"), "ab", "\xff\xfe\xfd").header(), QStringLiteral("TarvoRelayToken k.YWI=.__79"));
    const RelayToken t = token("a");
    EXPECT_EQ(RelayToken::fromJson(t.toJson()), t);
    EXPECT_EQ(json::dump(t.toJson()), QByteArray(R"({"kid":"a","m":"bS1h","s":"cy1h"})"));
    // A missing field and a number in place of a text are type errors; a text that isn't Base64,
    // as in the check after these, is a format error.
    for (const char* bad : {R"({"kid":"a","m":"bS1h"})", R"({"kid":1,"m":"bS1h","s":"cy1h"})"})
        EXPECT_THROW(RelayToken::fromJson(json::parse(QByteArray(bad))), TypeError) << bad;
    EXPECT_THROW(RelayToken::fromJson(json::parse(QByteArray(R"({"kid":"a","m":"bS1h","s":"cy1h!"})"))), FormatError);
}

TEST(TokenWallet, EncodeDecodeKeepsOrder)
{
    const std::vector<RelayToken> tokens{token("a"), token("b"), token("c")};
    EXPECT_EQ(TokenWallet::decode(TokenWallet::encode(tokens)), tokens);
    // Null JSON, as when nothing has been stored, is an empty wallet, while an object or a wrong
    // element is refused.
    EXPECT_TRUE(TokenWallet::decode(Json()).empty());
    EXPECT_THROW(TokenWallet::decode(json::parse(QByteArray("[1]"))), TypeError);
    EXPECT_THROW(TokenWallet::decode(json::parse(QByteArray("{}"))), TypeError);
}

TEST(TokenWallet, SpendingPutsBackOnlyWhenTheRelayWasNotReached)
{
    int changes = 0;
    TokenWallet wallet({token("a"), token("b")}, [&](const std::vector<RelayToken>&) { ++changes; });
    QString seen;

    // Unreachable relay: the token goes back to the front.
    EXPECT_THROW(runTask(wallet.spend<QString>([&](std::optional<RelayToken> t) { return failWith(t, &seen, false); })),
                 RelayUnavailable);
    EXPECT_EQ(seen, QStringLiteral("a"));
    EXPECT_EQ(wallet.tokens(), (std::vector<RelayToken>{token("a"), token("b")}));
    EXPECT_EQ(changes, 2); // taken, put back

    // The relay answered (503 or 4404): spent.
    EXPECT_THROW(runTask(wallet.spend<QString>([&](std::optional<RelayToken> t) { return failWith(t, &seen, true); })),
                 RelayUnavailable);
    EXPECT_EQ(seen, QStringLiteral("a"));
    EXPECT_EQ(wallet.tokens(), (std::vector<RelayToken>{token("b")}));

    // Another failure: spent too.
    EXPECT_THROW(runTask(wallet.spend<QString>([](std::optional<RelayToken> t) { return failOther(t); })), StateError);
    EXPECT_TRUE(wallet.tokens().empty());

    // An empty wallet dials without a token and reports no change.
    const int before = changes;
    EXPECT_EQ(runTask(wallet.spend<QString>([](std::optional<RelayToken> t) { return succeed(t); })), QStringLiteral("<none>"));
    EXPECT_EQ(changes, before);

    // Two tokens added in one call are reported as one change.
    wallet.add({token("c"), token("d")});
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(runTask(wallet.spend<QString>([](std::optional<RelayToken> t) { return succeed(t); })), QStringLiteral("c"));
}

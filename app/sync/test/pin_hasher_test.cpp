/*
 * Checks PIN hashing with Argon2id, from the bare function up to the stored text and its
 * verification. The function is compared with the RFC vector, and the hasher with the reference
 * command-line tool where that is installed. A stored text carries its own costs and salt, which
 * verify reads back; a text that is malformed or outside the accepted ranges gives false, not an
 * exception. Tests that need a repeatable salt pass in a fixed byte source.
 */
#include "sync/crypto/pin_hasher.h"

#include "core/base64.h"
#include "testing/run_task.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

using tarvo::testing::runTask;

// RFC 9106 section 5.3: Argon2id with a secret and associated data.
TEST(Argon2id, MatchesTheRfc9106Vector)
{
    const QByteArray tag = argon2id(QByteArray(32, '\x01'), QByteArray(16, '\x02'), 32, 3, 4, 32,
                                    QByteArray(8, '\x03'), QByteArray(12, '\x04'));
    EXPECT_EQ(tag.toHex(), QByteArray("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
    // A salt of seven bytes is one short of Argon2's minimum of eight.
    EXPECT_THROW(argon2id("pin", QByteArray(7, 's'), 32, 3, 1, 32), ArgumentError);
}

// A source that gives the bytes of a fixed text, then zeros.
PinHasher::RandomSource fixedSource(const QByteArray& bytes)
{
    // The position is shared, so copies of the source go on from one another's place. A second
    // hash with the same salt needs a new source, since a used one would go on with zeros.
    auto position = std::make_shared<qsizetype>(0);
    return [bytes, position]() -> quint8 {
        const qsizetype i = (*position)++;
        return i < bytes.size() ? quint8(bytes[i]) : 0;
    };
}

TEST(PinHasher, HashesWithFreshSaltsAndVerifies)
{
    const PinHasher hasher;
    const QString a = runTask(hasher.hash(QStringLiteral("1234")));
    const QString b = runTask(hasher.hash(QStringLiteral("1234")));
    EXPECT_NE(a, b);
    EXPECT_TRUE(runTask(hasher.verify(QStringLiteral("1234"), a)));
    EXPECT_TRUE(runTask(hasher.verify(QStringLiteral("1234"), b)));
    EXPECT_FALSE(runTask(hasher.verify(QStringLiteral("1235"), a)));
    EXPECT_FALSE(runTask(hasher.verify(QString(), a)));
}

TEST(PinHasher, FixedSaltGivesTheSameSelfDescribingText)
{
    const PinHasher hasher;
    const QString first = runTask(hasher.hash(QStringLiteral("0000"), fixedSource("saltsalt12345678")));
    const QString second = runTask(hasher.hash(QStringLiteral("0000"), fixedSource("saltsalt12345678")));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.startsWith(QStringLiteral("$argon2id$v=19$m=12288,t=3,p=1$")));
    // The text begins with "$", so the split gives an empty first part, then the algorithm,
    // version, costs, salt and hash. Without padding, 16 salt bytes take 22 characters and 32 hash
    // bytes take 43.
    const QStringList parts = first.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 6);
    EXPECT_EQ(parts[4].size(), 22);
    EXPECT_EQ(parts[5].size(), 43);
    EXPECT_FALSE(parts[4].contains(QLatin1Char('=')));
    EXPECT_FALSE(parts[5].contains(QLatin1Char('=')));
    // The two padding characters the text leaves out are put back, making 24, a multiple of four.
    EXPECT_EQ(base64::decode(parts[4] + QStringLiteral("=="), base64::Alphabet::Standard), QByteArray("saltsalt12345678"));
}

TEST(PinHasher, HashingRunsOffTheCallingThread)
{
    const PinHasher hasher;
    QCoro::Task<QString> task = hasher.hash(QStringLiteral("1234"));
    // The task has handed the work to a worker and given control back at once.
    EXPECT_FALSE(task.isReady());
    EXPECT_FALSE(runTask(std::move(task)).isEmpty());
}

TEST(PinHasher, MalformedStoredTextsVerifyFalse)
{
    const PinHasher hasher;
    const QString good = runTask(hasher.hash(QStringLiteral("1234"), fixedSource("saltsalt12345678")));
    const QStringList parts = good.split(QLatin1Char('$'));
    // Swaps one "$" part of a good text for another value, so each case below is wrong in a single
    // place.
    const auto with = [&](int index, const QString& value) {
        QStringList p = parts;
        p[index] = value;
        return p.join(QLatin1Char('$'));
    };
    const QString sevenByteSalt = base64::encode("saltsal", base64::Alphabet::Standard, false);
    const QString shortHash = base64::encode(QByteArray(31, 'h'), base64::Alphabet::Standard, false);
    // The cost cases include values just past a limit: m=65537 is one more than the 65536 that the
    // tool test below verifies. The salt of seven bytes and the hash of 31 are valid Base64 and
    // are refused for their length.
    const QStringList malformed = {
        with(3, QStringLiteral("m=12288,t=3,p=2")),
        with(3, QStringLiteral("m=4,t=3,p=1")),
        with(3, QStringLiteral("m=12288,t=11,p=1")),
        with(3, QStringLiteral("m=65537,t=3,p=1")),
        with(3, QStringLiteral("m=12288,t=0,p=1")),
        with(3, QStringLiteral("m=12288,p=1")),
        with(3, QStringLiteral("m=12288,t=3")),
        with(3, QStringLiteral("m=x,t=3,p=1")),
        with(2, QStringLiteral("v=16")),
        with(1, QStringLiteral("argon2i")),
        with(0, QStringLiteral("x")),
        with(4, sevenByteSalt),
        with(4, QStringLiteral("c2Fs!HNhbHQxMjM0NTY3OA")),
        with(4, QStringLiteral("c2FsdHNhbHQxMjM0NTY3OAA")), // 23 characters: not Base64
        with(5, shortHash),
        with(5, QString()),
        parts.mid(0, 5).join(QLatin1Char('$')),
        good + QStringLiteral("$extra"),
        QStringLiteral("1234"),
        QString(),
    };
    for (const QString& stored : malformed) {
        SCOPED_TRACE(stored.toStdString());
        // Starts as true, so a call that throws fails the second check as well.
        bool result = true;
        EXPECT_NO_THROW(result = runTask(hasher.verify(QStringLiteral("1234"), stored)));
        EXPECT_FALSE(result);
    }
    // Other costs within the accepted ranges verify with their own costs; padding is accepted.
    EXPECT_TRUE(runTask(hasher.verify(QStringLiteral("1234"), with(5, parts[5] + QStringLiteral("=")))));
}

// The same hashes as the reference implementation's command-line tool, for the same PIN, salt
// and costs, both ways.
TEST(PinHasher, AgreesWithTheArgon2CommandLineTool)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("argon2"));
    if (tool.isEmpty())
        GTEST_SKIP() << "the argon2 command-line tool is not installed (Debian package argon2; scripts/setup installs it)";
    const auto reference = [&](const QString& pin, int memoryKib, int passes) {
        QProcess process;
        process.start(tool, {QStringLiteral("saltsalt12345678"), QStringLiteral("-id"), QStringLiteral("-t"),
                             QString::number(passes), QStringLiteral("-k"), QString::number(memoryKib),
                             QStringLiteral("-p"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("32"),
                             QStringLiteral("-e")});
        process.write(pin.toUtf8());
        // The tool reads the PIN until its input ends, so the channel has to be closed before
        // waiting. No newline is sent, as it would count as part of the PIN.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const PinHasher hasher;
    // With the hasher's own costs the comparison goes both ways: it verifies the tool's text, and
    // with the same salt produces that very text.
    const QString theirs = reference(QStringLiteral("2580"), PinHasher::memoryKib, PinHasher::passes);
    ASSERT_TRUE(theirs.startsWith(QStringLiteral("$argon2id$v=19$m=12288,t=3,p=1$"))) << theirs.toStdString();
    EXPECT_TRUE(runTask(hasher.verify(QStringLiteral("2580"), theirs)));
    EXPECT_FALSE(runTask(hasher.verify(QStringLiteral("2581"), theirs)));
    EXPECT_EQ(runTask(hasher.hash(QStringLiteral("2580"), fixedSource("saltsalt12345678"))), theirs);

    // Costs other than the hasher's own, 64 MiB and one pass, show that verify takes them from the
    // stored text.
    const QString cheap = reference(QStringLiteral("2580"), 65536, 1);
    ASSERT_TRUE(cheap.startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=1,p=1$"))) << cheap.toStdString();
    EXPECT_TRUE(runTask(hasher.verify(QStringLiteral("2580"), cheap)));
    EXPECT_FALSE(runTask(hasher.verify(QStringLiteral("0000"), cheap)));
}

} // namespace
} // namespace tarvo::sync

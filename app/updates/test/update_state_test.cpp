/*
 * Checks the update state in two layers: its conversion to and from JSON, and the file that keeps
 * it between program starts. The first tests feed JSON straight to tryParse and compare round
 * trips. The fixture tests then write, damage or replace a real file in a temporary folder and
 * look at what read() returns. The last ones follow an update through started() and running(),
 * with times passed in as arguments, so no test depends on the clock.
 */
#include "updates/files.h"
#include "updates/update_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tarvo::updates {
namespace {

// A fixed UTC instant; tests step from it with addSecs, so expected times compare exactly.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1735689600000, Qt::UTC);

// Built through fromJson, so it already has the form parsing produces and a round trip compares
// equal.
Artifact previousArtifact()
{
    return Artifact::fromJson(Json{{"platform", "windows"}, {"arch", "x64"}, {"kind", "inno"},
                                   {"url", "https://dl.example.com/tarvo-1.3.0-setup.exe"},
                                   {"sha256", "00ff"}, {"size", 10}});
}

// The starting point for most file tests. The start count stays at its default and both previous
// fields stay unset, so their keys are absent from the JSON.
UpdateState installing()
{
    UpdateState state;
    state.phase = UpdatePhase::Installing;
    state.release = QStringLiteral("r14");
    state.version = QStringLiteral("1.4.0");
    state.from = QStringLiteral("1.3.0");
    state.at = t0;
    return state;
}

// A missing file and an empty one both give empty bytes, so this suits before-and-after
// comparisons, not checks for existence.
QByteArray updateStateContentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes straight to the path, bypassing UpdateStateFile, to plant damaged content. It makes no
// folders: the parent must exist, through mkpath or an earlier file.write().
void updateStatePutFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(UpdateState, ParsesOnlyValidStates)
{
    struct Case {
        const char* name;
        const char* json;
        bool valid;
    };
    // Optional keys differ in strictness. A null "starts" counts as absent and a
    // "previousArtifact" that is no object is ignored, but a "starts" given as text, or an
    // artifact object that lacks its url, makes the whole state invalid.
    const Case cases[] = {
        {"everything", R"({"phase":"started","release":"r","version":"2","from":"1","at":5,"starts":2,"acceptTerms":true,
            "previous":"C:/p/x.exe","previousArtifact":{"platform":"windows","arch":"x64","kind":"inno","url":"https://d/x.exe","sha256":"AB","size":3}})", true},
        {"the required keys only", R"({"phase":"installing","release":"r","version":"2","from":"1","at":5})", true},
        {"only a phase", R"({"phase":"installing"})", false},
        {"an unknown phase", R"({"phase":"done","release":"r","version":"2","from":"1","at":5})", false},
        {"at as text", R"({"phase":"installing","release":"r","version":"2","from":"1","at":"5"})", false},
        {"at out of range", R"({"phase":"installing","release":"r","version":"2","from":"1","at":9000000000000000})", false},
        {"starts as text", R"({"phase":"installing","release":"r","version":"2","from":"1","at":5,"starts":"1"})", false},
        {"starts null", R"({"phase":"installing","release":"r","version":"2","from":"1","at":5,"starts":null})", true},
        {"previous as a number", R"({"phase":"installing","release":"r","version":"2","from":"1","at":5,"previous":3})", false},
        {"previous artifact not an object", R"({"phase":"installing","release":"r","version":"2","from":"1","at":5,"previousArtifact":"x"})", true},
        {"previous artifact without a url", R"({"phase":"installing","release":"r","version":"2","from":"1","at":5,
            "previousArtifact":{"platform":"windows","arch":"x64","kind":"inno","sha256":"AB","size":3}})", false},
        {"a list", R"([1])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateState::tryParse(json::parse(std::string_view(c.json))).has_value(), c.valid) << c.name;

    const auto full = UpdateState::tryParse(json::parse(std::string_view(cases[0].json)));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->phase, UpdatePhase::Started);
    EXPECT_EQ(full->starts, 2);
    EXPECT_TRUE(full->acceptTerms);
    // The digest "AB" is lower-cased while parsing, so the state written back holds "ab" and the
    // round trip below compares equal.
    EXPECT_EQ(full->previousArtifact->sha256, QStringLiteral("ab"));
    EXPECT_EQ(UpdateState::tryParse(full->toJson()), full);

    // Wrong types that are tolerated fall back to the cautious value: "acceptTerms" as the text
    // "true" is not consent, and the artifact given as text is simply unset.
    const auto loose = UpdateState::tryParse(json::parse(std::string_view(
        R"({"phase":"installing","release":"r","version":"2","from":"1","at":5,"acceptTerms":"true","previousArtifact":"x"})")));
    ASSERT_TRUE(loose);
    EXPECT_FALSE(loose->acceptTerms);
    EXPECT_EQ(loose->starts, 0);
    EXPECT_FALSE(loose->previousArtifact);
}

TEST(UpdateState, WritesPreviousKeysOnlyWhenSet)
{
    const Json plain = installing().toJson();
    EXPECT_FALSE(plain.contains("previous"));
    EXPECT_FALSE(plain.contains("previousArtifact"));
    EXPECT_EQ(plain["phase"], "installing");
    // The time is stored as a number of milliseconds, the same number t0 was made from.
    EXPECT_EQ(plain["at"], 1735689600000);

    UpdateState withPrevious = installing();
    withPrevious.previous = QStringLiteral("/stage/previous/tarvo-1.3.0-setup.exe");
    withPrevious.previousArtifact = previousArtifact();
    EXPECT_EQ(UpdateState::tryParse(withPrevious.toJson()), withPrevious);
    // The spelling is part of the file format, capital N... in "rolledBack" included, since names
    // are matched exactly when read.
    EXPECT_EQ(phaseName(UpdatePhase::RolledBack), QStringLiteral("rolledBack"));
}

// dir must stay above file, because file's initialiser calls path(), which reads dir. The
// "updates" folder does not exist at first, so the first write has to create it.
class UpdateStateFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("updates/state.json")); }
    UpdateStateFile file{path()};
};

// Goes through the ways a read can fail: no file, text that isn't JSON, JSON that isn't a valid
// state, and a path that can't be read as a file. Each gives an empty result instead of an
// exception.
TEST_F(UpdateStateFileTest, ReadNeverFails)
{
    EXPECT_FALSE(file.read());
    QDir().mkpath(dir.filePath(QStringLiteral("updates")));
    updateStatePutFile(path(), "{not json");
    EXPECT_FALSE(file.read());
    updateStatePutFile(path(), R"({"phase":"installing"})");
    EXPECT_FALSE(file.read());
    QFile::remove(path());
    QDir().mkpath(path()); // a folder where the file should be
    EXPECT_FALSE(file.read());
}

// Values at the edges of what a file can hold, each put into an otherwise valid file: an
// integer beyond 64 signed bits is never wrapped into a time or a count, a time past the
// widest instant is no state, and a text keeps a leading U+FEFF exactly as its UTF-8 says.
TEST_F(UpdateStateFileTest, ReadsEdgeValuesExactlyOrAsNoState)
{
    // A valid state with every text set, so each case below can change one key and leave the rest
    // intact.
    const auto base = [] {
        UpdateState state;
        state.phase = UpdatePhase::Started;
        state.release = QStringLiteral("r");
        state.version = QStringLiteral("2");
        state.from = QStringLiteral("1");
        state.at = QDateTime::fromMSecsSinceEpoch(5, Qt::UTC);
        state.starts = 1;
        state.previous = QStringLiteral("p");
        return state;
    };
    // Returns an optional so that the expected state and "no state" can stand in the same column
    // and compare directly with what read() returns.
    const auto with = [&base](const std::function<void(UpdateState&)>& change) {
        UpdateState state = base();
        change(state);
        return std::optional<UpdateState>(state);
    };
    const auto at = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
    // A reader that drops a leading U+FEFF would turn this into "3". The plain "3" is therefore
    // tested beside it for each text key, and the two must stay different.
    const QString feff3 = QString(QChar(0xFEFF)) + QLatin1Char('3');
    const qint64 largest = std::numeric_limits<qint64>::max();
    struct Case {
        const char* key;
        const char* value; // JSON text
        std::optional<UpdateState> expected;
    };
    // Wrapping 18446744073709551615 to 64 signed bits would give -1, which is a valid time, so the
    // first case would pass unnoticed if the value weren't refused. 9223372036854775807 does fit
    // but lies past the limit of 8640000000000000 on either side of zero. For "starts" that same
    // value is allowed, and 2147483648 shows that the count isn't cut to 32 bits.
    const Case cases[] = {
        {"at", "18446744073709551615", std::nullopt},
        {"at", "9223372036854775808", std::nullopt},
        {"at", "9223372036854775807", std::nullopt},
        {"at", "8640000000000001", std::nullopt},
        {"at", "-8640000000000001", std::nullopt},
        {"at", "8640000000000000", with([&](UpdateState& s) { s.at = at(8640000000000000); })},
        {"at", "-1", with([&](UpdateState& s) { s.at = at(-1); })},
        {"starts", "18446744073709551615", std::nullopt},
        {"starts", "9223372036854775808", std::nullopt},
        {"starts", "9223372036854775807", with([&](UpdateState& s) { s.starts = largest; })},
        {"starts", "2147483648", with([](UpdateState& s) { s.starts = 2147483648; })},
        {"starts", "-1", std::nullopt},
        {"release", R"("\uFEFF3")", with([&](UpdateState& s) { s.release = feff3; })},
        {"release", R"("3")", with([](UpdateState& s) { s.release = QStringLiteral("3"); })},
        {"version", R"("\uFEFF3")", with([&](UpdateState& s) { s.version = feff3; })},
        {"version", R"("3")", with([](UpdateState& s) { s.version = QStringLiteral("3"); })},
        {"from", R"("\uFEFF3")", with([&](UpdateState& s) { s.from = feff3; })},
        {"from", R"("3")", with([](UpdateState& s) { s.from = QStringLiteral("3"); })},
        {"previous", R"("\uFEFF3")", with([&](UpdateState& s) { s.previous = feff3; })},
        {"previous", R"("3")", with([](UpdateState& s) { s.previous = QStringLiteral("3"); })},
    };
    QDir().mkpath(dir.filePath(QStringLiteral("updates")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        Json content = base().toJson();
        // Parsed from text rather than assigned as a number, since some of these values don't fit
        // qint64.
        content[c.key] = json::parse(std::string_view(c.value));
        updateStatePutFile(path(), json::dump(content)); // the file holds the character's own UTF-8 bytes
        EXPECT_EQ(file.read(), c.expected);
    }
}

TEST_F(UpdateStateFileTest, StartedCountsUpToTheLargestCountAndTheFileStillReads)
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    // The first pair crosses the 32-bit limit, the second reaches the 64-bit ceiling, and the
    // third starts there and must stay put; adding one would overflow.
    const struct {
        qint64 before;
        qint64 after;
    } cases[] = {{2147483647, 2147483648}, {largest - 1, largest}, {largest, largest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        file.write(installing().copyWith(UpdatePhase::Started, t0, c.before));
        const auto counted = file.started(QStringLiteral("1.4.0"), t0.addSecs(10));
        ASSERT_TRUE(counted);
        EXPECT_EQ(counted->starts, c.after);
        // The time moves on even when the count can't.
        EXPECT_EQ(counted->at, t0.addSecs(10));
        EXPECT_EQ(file.read(), counted);
    }
}

TEST_F(UpdateStateFileTest, WriteReplacesThroughNextAndClearDeletes)
{
    file.write(installing());
    EXPECT_EQ(file.read(), installing());
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".next")));
    file.clear();
    EXPECT_FALSE(QFile::exists(path()));
    // Clearing is repeatable: a file that is already gone is no error.
    EXPECT_NO_THROW(file.clear());
}

TEST_F(UpdateStateFileTest, ACrashBetweenWriteAndRenameKeepsTheOldFile)
{
    file.write(installing());
    // What a crash after writing the next file and before the rename leaves behind.
    const UpdateState newer = installing().copyWith(UpdatePhase::Started, t0.addSecs(60), 1);
    // Cut to 20 bytes, the JSON is incomplete. read() opens just the main path, so neither the
    // damage nor the newer phase in the side file has an effect.
    updateStatePutFile(path() + QStringLiteral(".next"), json::dump(newer.toJson()).left(20));
    EXPECT_EQ(file.read(), installing());

    // A leftover side file must not block the next write, which overwrites it and then moves it
    // into place.
    file.write(newer);
    EXPECT_EQ(file.read(), newer);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".next")));
}

TEST_F(UpdateStateFileTest, AFailedWriteRaisesFileError)
{
    // A plain file stands where the state's folder would have to be, so the folder can't be
    // created and the write must fail.
    updateStatePutFile(dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
    UpdateStateFile blocked(dir.filePath(QStringLiteral("blocker/state.json")));
    EXPECT_THROW(blocked.write(installing()), FileError);
}

TEST_F(UpdateStateFileTest, StartedCountsStartsOfTheNewVersionOnly)
{
    // With no state file there is no update to count, and the result is empty.
    EXPECT_FALSE(file.started(QStringLiteral("1.4.0"), t0));

    file.write(installing());
    // Comparing raw bytes shows that a start of the old version, 1.3.0, leaves the file content as
    // it was, including its time.
    const QByteArray before = updateStateContentOf(path());
    EXPECT_EQ(file.started(QStringLiteral("1.3.0"), t0.addSecs(5)), installing());
    EXPECT_EQ(updateStateContentOf(path()), before);

    // The first start moves the phase from Installing to Started and the count from 0 to 1; the
    // second keeps the phase and gives 2.
    const auto first = file.started(QStringLiteral("1.4.0"), t0.addSecs(10));
    const auto second = file.started(QStringLiteral("1.4.0"), t0.addSecs(20));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(second->phase, UpdatePhase::Started);
    EXPECT_EQ(second->starts, 2);
    EXPECT_EQ(second->at, t0.addSecs(20));
    EXPECT_EQ(file.read(), second);

    // Once an update has settled as running or rolled back, later starts are ordinary ones: phase,
    // time and count all stay.
    for (UpdatePhase settled : {UpdatePhase::Running, UpdatePhase::RolledBack}) {
        const UpdateState state = installing().copyWith(settled, t0, 1);
        file.write(state);
        EXPECT_EQ(file.started(QStringLiteral("1.4.0"), t0.addSecs(30)), state);
        EXPECT_EQ(file.read(), state);
    }
}

TEST_F(UpdateStateFileTest, RunningIsMarkedOnceForTheRightVersion)
{
    // Without a state there is nothing to mark, and the call must not create a file.
    file.running(QStringLiteral("1.4.0"), t0);
    EXPECT_FALSE(QFile::exists(path()));

    file.write(installing().copyWith(UpdatePhase::Started, t0, 1));
    file.running(QStringLiteral("1.3.0"), t0.addSecs(60));
    EXPECT_EQ(file.read()->phase, UpdatePhase::Started);

    file.running(QStringLiteral("1.4.0"), t0.addSecs(60));
    // The second call is ignored, so the time stays at 60 seconds after t0 rather than moving to
    // 120, and the count of 1 survives the change of phase.
    file.running(QStringLiteral("1.4.0"), t0.addSecs(120));
    const auto state = file.read();
    EXPECT_EQ(state->phase, UpdatePhase::Running);
    EXPECT_EQ(state->at, t0.addSecs(60));
    EXPECT_EQ(state->starts, 1);
}

} // namespace
} // namespace tarvo::updates

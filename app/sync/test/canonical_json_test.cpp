/*
 * Pins down the exact bytes of the canonical JSON encoder and the errors it raises for values it
 * can't write. Most tests compare canonicalJsonBytes() with a literal, since signed text must come
 * out the same on both sides; the text form canonicalJson() is held to the same results and
 * refusals. Several cases hinge on key order, which follows UTF-16 code units although the strings
 * are held as UTF-8, and the two orders differ for characters above U+FFFF.
 */
#include "sync/crypto/canonical_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tarvo::sync {
namespace {

Json canonicalJsonObject(std::initializer_list<std::pair<const char*, Json>> entries)
{
    // An empty list gives {} and a repeated key keeps its last value.
    Json j = Json::object();
    for (const auto& [key, value] : entries)
        j[key] = value;
    return j;
}

struct EncodeCase {
    const char* name;
    Json value;
    std::string expected; // UTF-8 bytes
};

TEST(CanonicalJson, WritesEachAcceptedValue)
{
    const std::vector<EncodeCase> cases = {
        {"empty object", Json::object(), "{}"},
        {"empty list", Json::array(), "[]"},
        {"empty string", "", "\"\""},
        {"literals", Json::array({nullptr, true, false}), "[null,true,false]"},
        {"nested, sorted, no blanks", canonicalJsonObject({{"b", 1}, {"a", Json::array({true, nullptr, "x"})}}),
         R"({"a":[true,null,"x"],"b":1})"},
        {"null value kept", canonicalJsonObject({{"k", nullptr}}), R"({"k":null})"},
        {"code unit order", canonicalJsonObject({{"a", 1}, {"aa", 2}, {"B", 3}}), R"({"B":3,"a":1,"aa":2})"},
        {"largest safe integer", 9007199254740991LL, "9007199254740991"},
        {"smallest safe integer", -9007199254740991LL, "-9007199254740991"},
        {"largest safe unsigned", std::uint64_t(9007199254740991ULL), "9007199254740991"},
        {"zero and negatives", Json::array({0, -1, 10}), "[0,-1,10]"},
        {"unit separator", "\x1f", "\"\\u001f\""},
        {"other control", std::string("\x00\x01\x0b", 3), "\"\\u0000\\u0001\\u000b\""},
        {"short escapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"slash and DEL copied", "/\x7f", "\"/\x7f\""},
        {"non-ASCII copied as UTF-8", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"surrogate pair copied", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        // A pair written as two three-byte halves is still one character.
        {"split pair joined", "\xed\xa0\xbd\xed\xb8\x80", "\"\xf0\x9f\x98\x80\""},
        {"escaped key", canonicalJsonObject({{"\n", 1}}), R"({"\n":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = canonicalJsonBytes(c.value);
        EXPECT_EQ(bytes.toStdString(), c.expected);
        // The text form must be the same bytes decoded, so the two functions can't drift apart.
        EXPECT_EQ(canonicalJson(c.value), QString::fromUtf8(bytes));
    }
}

// RFC 8785 section 3.2.3: keys sort by UTF-16 code units, so the emoji (a surrogate pair)
// comes before U+FB33 although its code point is larger.
TEST(CanonicalJson, SortsKeysByUtf16CodeUnits)
{
    // The first units are 20AC, 000D, FB33, 0031, D83D, 0080 and 00F6 in order of insertion.
    // Sorting by UTF-8 bytes would swap the last two of the expected result, as U+FB33 begins with
    // EF and the emoji with F0.
    Json value = Json::object();
    value["\u20ac"] = "Euro Sign";
    value["\r"] = "Carriage Return";
    value["\ufb33"] = "Hebrew Letter Dalet With Dagesh";
    value["1"] = "One";
    value["\U0001F600"] = "Emoji: Grinning Face";
    value["\u0080"] = "Control";
    value["\u00f6"] = "Latin Small Letter O With Diaeresis";
    const std::string expected = "{\"\\r\":\"Carriage Return\",\"1\":\"One\",\"\u0080\":\"Control\","
                                 "\"\u00f6\":\"Latin Small Letter O With Diaeresis\",\"\u20ac\":\"Euro Sign\","
                                 "\"\U0001F600\":\"Emoji: Grinning Face\","
                                 "\"\ufb33\":\"Hebrew Letter Dalet With Dagesh\"}";
    EXPECT_EQ(canonicalJsonBytes(value).toStdString(), expected);
}

// A key holding a lone surrogate can't be written, but where it sorts decides which failure is
// met first: the keys are taken in UTF-16 order, and a lone low surrogate (U+DC00..U+DFFF)
// sorts after every character above U+FFFF, whose first unit is a high surrogate.
TEST(CanonicalJson, KeysWithLoneSurrogatesSortByUtf16CodeUnits)
{
    const std::string emoji = "\U0001F600"; // D83D DE00
    struct Case {
        const char* name;
        char16_t lone;
        const char* firstFailure;
    };
    // The emoji's value is a fraction, so each of the two keys leads to its own error and the
    // message tells which was reached first. DC00 and D83E are above D83D, so the emoji's fraction
    // fails first; D83C is below it, and D83D alone is a prefix of the pair and sorts before it.
    const std::vector<Case> cases = {
        {"lone low surrogate after the pair", 0xDC00, "Not encodable as canonical JSON (double)"},
        {"lone high surrogate above the pair's", 0xD83E, "Not encodable as canonical JSON (double)"},
        {"lone high surrogate equal to the pair's, shorter", 0xD83D, "String has a lone surrogate"},
        {"lone high surrogate below the pair's", 0xD83C, "String has a lone surrogate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both insertion orders must give the same message, which shows that sorting decides and
        // not the order of entry.
        for (const bool loneFirst : {true, false}) {
            Json value = Json::object();
            const std::string loneKey = json::toUtf8Strict(QString(QChar(c.lone)));
            if (loneFirst)
                value[loneKey] = 1;
            value[emoji] = 1.5;
            if (!loneFirst)
                value[loneKey] = 1;
            try {
                canonicalJsonBytes(value);
                ADD_FAILURE() << "encoded";
            } catch (const ArgumentError& e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(c.firstFailure));
            }
        }
    }
}

TEST(CanonicalJson, InsertionOrderDoesNotMatter)
{
    // The keys are distinct, so shuffling changes nothing but the order of entry. U+FFFD and the
    // emoji are both present because bytes and UTF-16 units order them differently.
    std::vector<std::pair<std::string, Json>> entries = {
        {"zeta", 1}, {"alpha", Json::array({1, 2})}, {"Beta", nullptr}, {"\xef\xbf\xbd", "x"},
        {"\xf0\x9f\x98\x80", true}, {"a", canonicalJsonObject({{"y", 1}, {"x", 2}})}, {"", 0},
    };
    // A fixed seed lets a failing round be repeated.
    std::mt19937 random(7);
    QByteArray first;
    for (int round = 0; round < 20; ++round) {
        std::shuffle(entries.begin(), entries.end(), random);
        Json value = Json::object();
        for (const auto& [key, v] : entries)
            value[key] = v;
        const QByteArray bytes = canonicalJsonBytes(value);
        // The first round sets the yardstick, so this test proves that the rounds agree and leaves
        // the correct order to the tests above.
        if (round == 0)
            first = bytes;
        EXPECT_EQ(bytes, first);
    }
}

struct FailCase {
    const char* name;
    Json value;
    QString message;
};

TEST(CanonicalJson, RefusesWhatHasNoCanonicalForm)
{
    const QString notEncodableDouble = QStringLiteral("Not encodable as canonical JSON (double)");
    const QString outOfRange = QStringLiteral("Integer out of safe range");
    const QString lone = QStringLiteral("String has a lone surrogate");
    // A float is refused even when its value is whole, as 1.0 is. The integer cases lie one step
    // past the accepted limits, and the largest unsigned value would pass as -1 if it were
    // converted to a signed integer unchecked. One literal is split before "a" because that letter
    // would otherwise be read as part of the hex escape.
    const std::vector<FailCase> cases = {
        {"integral float", 1.0, notEncodableDouble},
        {"float deep inside", canonicalJsonObject({{"a", Json::array({1, canonicalJsonObject({{"b", 0.5}})})}}), notEncodableDouble},
        {"binary", Json::binary({1, 2}), QStringLiteral("Not encodable as canonical JSON (binary)")},
        {"2^53", 9007199254740992LL, outOfRange},
        {"-2^53", -9007199254740992LL, outOfRange},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max(), outOfRange},
        {"high surrogate at the end", "ab\xed\xa0\xbd", lone},
        {"high surrogate before a letter", "\xed\xa0\xbd" "a", lone},
        {"two high surrogates", "\xed\xa0\xbd\xed\xa0\xbd", lone},
        {"low surrogate alone", "\xed\xb8\x80", lone},
        {"lone surrogate in a key", canonicalJsonObject({{"\xed\xb8\x80", 1}}), lone},
        {"truncated UTF-8", "\xc3", QStringLiteral("String is not valid UTF-8")},
        {"overlong UTF-8", "\xc0\xaf", QStringLiteral("String is not valid UTF-8")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            canonicalJsonBytes(c.value);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "encoded";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), c.message);
            // The error names the parameter, also when the fault lies deep inside the value.
            EXPECT_EQ(e.name(), QStringLiteral("value"));
        }
        EXPECT_THROW(canonicalJson(c.value), ArgumentError);
    }
}

TEST(CanonicalJson, NamesTheOffendingValue)
{
    try {
        canonicalJsonBytes(canonicalJsonObject({{"n", Json::array({9007199254740992LL})}}));
        FAIL() << "encoded";
    } catch (const ArgumentError& e) {
        // The error reports the innermost integer that was refused, not the object or list around
        // it.
        EXPECT_EQ(e.invalidValue(), QStringLiteral("9007199254740992"));
    }
}

} // namespace
} // namespace tarvo::sync

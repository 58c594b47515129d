/*
 * Checks the JSON and Base64 helpers: typed reads, strict handling of Unicode, limits on nesting
 * and excerpts, and agreement with reference implementations. Many tests run a table of cases
 * through one loop and print the case's text or name on failure. Where a trusted result is needed,
 * Qt's Base64 and nlohmann's parser and writer supply it, so expected bytes are computed at run
 * time. Refused text surfaces as `FormatError`, a wrong type as `TypeError` and a value that
 * cannot be written as `ArgumentError`.
 */
#include "core/base64.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace tarvo;

TEST(Json, TypedReadsTellMissingFromMistyped)
{
    const Json obj = json::parse(QByteArray(R"({"s":"x","i":7,"f":1.5,"b":true,"n":null,"o":{},"a":[]})"));
    EXPECT_EQ(json::getString(obj, "s"), QStringLiteral("x"));
    EXPECT_EQ(json::getInt(obj, "i"), 7);
    EXPECT_TRUE(json::getBool(obj, "b"));
    // For an optional read, a null value and an absent key both give an empty result. A value of
    // another type still throws, as a case below shows.
    EXPECT_FALSE(json::optString(obj, "n").has_value());
    EXPECT_FALSE(json::optInt(obj, "absent").has_value());

    // Each case holds a read that must throw and a part of the message it must give. `key` is only
    // the label printed on failure.
    struct Case {
        const char* key;
        std::function<void()> read;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"missing string", [&] { json::getString(obj, "nope"); }, "Missing key \"nope\""},
        {"int as string", [&] { json::getString(obj, "i"); }, "Key \"i\" must be a string, found integer"},
        {"float as int", [&] { json::getInt(obj, "f"); }, "Key \"f\" must be an integer, found float"},
        {"null as int", [&] { json::getInt(obj, "n"); }, "found null"},
        {"list as object", [&] { json::getObject(obj, "a"); }, "must be an object"},
        {"object as list", [&] { json::getArray(obj, "o"); }, "must be a list"},
        {"optional mistyped", [&] { json::optString(obj, "i"); }, "must be a string or null"},
        {"read from a list", [&] { json::getString(Json::array(), "s"); }, "Expected an object"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.key << ": no error";
        } catch (const TypeError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.fragment))) << c.key << ": " << e.what();
            EXPECT_TRUE(e.toString().startsWith(QStringLiteral("TypeError: ")));
        }
    }
}

// An unclosed object, a missing value, a trailing comma, an escape for half a surrogate pair, a
// byte that UTF-8 never uses, and empty text.
TEST(Json, MalformedTextIsAFormatError)
{
    for (const char* text : {"{", "{\"a\":}", "[1,]", "\"\\ud800\"", "\"\xff\"", ""})
        EXPECT_THROW(json::parse(QByteArray(text)), FormatError) << text;
}

// "zeta" is inserted first and must be written first; a sorted map would put "alpha" ahead.
// Letters outside ASCII are written as UTF-8, not as escapes.
TEST(Json, KeepsKeyOrderAndQStringRoundTrip)
{
    Json j;
    j["zeta"] = QStringLiteral("Ünïcødé");
    j["alpha"] = 1;
    EXPECT_EQ(json::dump(j), QByteArray("{\"zeta\":\"Ünïcødé\",\"alpha\":1}"));
    EXPECT_EQ(j["zeta"].get<QString>(), QStringLiteral("Ünïcødé"));
}

TEST(Json, ALoneSurrogateIsNeverSilentlyReplaced)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(json::toUtf8Strict(emoji), std::string("\xF0\x9F\x98\x80"));
    QString lone;
    lone.append(QChar(0xD83D));
    // 0xD83D is only the first half of a pair. A lossy conversion would quietly write a
    // replacement character in its place, so the text would not read back the same.
    Json j;
    j["s"] = lone;
    // Storing the string is allowed; the refusal comes when the value is written.
    EXPECT_THROW(json::dump(j), ArgumentError);
}

// Lengths 0 to 19 cover every remainder modulo 3, and so the three endings: no padding, two signs
// and one sign.
TEST(Base64, RoundTripsEveryLengthInBothAlphabets)
{
    for (int n = 0; n < 20; ++n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(0xF0 + i * 37));
        for (auto alphabet : {base64::Alphabet::Standard, base64::Alphabet::Url}) {
            const QString padded = base64::encode(bytes, alphabet, true);
            // Qt's own encoder gives the expected text, so an error shared by this module's
            // encoder and decoder would still show.
            EXPECT_EQ(padded, QString::fromLatin1(alphabet == base64::Alphabet::Url ? bytes.toBase64(QByteArray::Base64UrlEncoding)
                                                                                   : bytes.toBase64()));
            EXPECT_EQ(base64::decode(padded, alphabet, base64::Padding::Required), bytes);
            const QString bare = base64::encode(bytes, alphabet, false);
            EXPECT_EQ(base64::decode(bare, alphabet, base64::Padding::Forbidden), bytes);
            // `Optional` has to accept the bare form as `Forbidden` does.
            EXPECT_EQ(base64::decode(bare, alphabet, base64::Padding::Optional), bytes);
        }
    }
}

// Most cases are small changes to "YWJjZA==", the valid text for "abcd". With two padding signs,
// the last letter has four bits that belong to no byte and must be zero: A is 0 and passes, B is 1
// and is refused. A single letter left over carries only six bits, too few for a byte.
TEST(Base64, RefusesBadInput)
{
    using A = base64::Alphabet;
    using P = base64::Padding;
    struct Case {
        const char* text;
        A alphabet;
        P padding;
    };
    const std::vector<Case> cases = {
        {"YWJj ZA==", A::Standard, P::Required},  // blank
        {"YWJjZA", A::Standard, P::Required},     // padding missing
        {"YWJjZA==", A::Standard, P::Forbidden},  // padding not allowed
        {"YWJjZA=", A::Standard, P::Required},    // wrong padding
        {"YWJjZ===", A::Standard, P::Optional},   // too much padding
        {"YWJjZ", A::Standard, P::Optional},      // impossible length
        {"-_-_", A::Standard, P::Required},       // url letters in standard
        {"+/+/", A::Url, P::Required},            // standard letters in url
        {"YWJjZB==", A::Standard, P::Required},   // stray bits
        {"YR==", A::Standard, P::Required},       // stray bits
        {"YWJj\xc3\xa9", A::Standard, P::Optional}, // outside ASCII
    };
    for (const auto& c : cases)
        EXPECT_THROW(base64::decode(QString::fromUtf8(c.text), c.alphabet, c.padding), FormatError) << c.text;
}

namespace {

// Wraps `inner` in the given number of levels: two levels of square brackets around the default
// give [[1]]. Closing text must match the opening text, since nothing here checks it.
std::string nested(int levels, const char* open, const char* close, const char* inner = "1")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

} // namespace

// The limit itself is accepted and one level more is refused, for lists and objects alike. The
// innermost number is not a level. Brackets within strings are not levels either, and an escaped
// quote must not be taken for the end of its string.
TEST(Json, NestingIsLimited)
{
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"lists at the limit", nested(json::maxDepth, "[", "]"), true},
        {"objects at the limit", nested(json::maxDepth, "{\"k\":", "}"), true},
        {"lists one deeper", nested(json::maxDepth + 1, "[", "]"), false},
        {"objects one deeper", nested(json::maxDepth + 1, "{\"k\":", "}"), false},
        {"a hundred thousand levels", nested(100000, "[", "]"), false},
        {"brackets inside strings do not count", nested(3, "[", "]", ("\"" + std::string(2000, '[') + "\"").c_str()), true},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(2000, '{') + "\"]", true},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(json::parse(c.text)) << c.name;
            // Accepted cases are done here; only refused ones go on to the checks of the message.
            continue;
        }
        try {
            json::parse(c.text);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("nested deeper than 512 levels"))) << c.name;
            // The error quotes only a short piece of the input, although the deepest case is
            // 200001 characters long.
            EXPECT_LE(e.source().size(), 200) << c.name;
        }
    }
}

// The bytes EF BB BF are U+FEFF. Qt's own UTF-8 conversion drops that mark at the start of its
// input, so each string converted that way would lose its first character.
TEST(Json, ALeadingByteOrderMarkIsKeptAsACharacter)
{
    const QString bom(QChar(0xFEFF));
    // The mark stands before text, alone, and twice in a row; dropping one would leave "x", an
    // empty string and a single mark.
    const Json obj = json::parse(QByteArray("{\"s\":\"\xEF\xBB\xBFx\",\"b\":\"\xEF\xBB\xBF\",\"l\":[\"\xEF\xBB\xBF\xEF\xBB\xBF\"]}"));
    EXPECT_EQ(json::getString(obj, "s"), bom + QStringLiteral("x"));
    EXPECT_EQ(json::optString(obj, "b"), bom);
    EXPECT_EQ(json::asString(json::getArray(obj, "l")[0]), bom + bom);
    // The generic conversion must keep the mark just as the named readers do.
    EXPECT_EQ(obj["s"].get<QString>(), bom + QStringLiteral("x"));

    Json written;
    written["s"] = bom + QStringLiteral("y");
    EXPECT_EQ(json::getString(json::parse(json::dump(written)), "s"), bom + QStringLiteral("y"));
    EXPECT_EQ(json::fromUtf8("\xEF\xBB\xBFz"), bom + QStringLiteral("z"));
    EXPECT_EQ(json::fromUtf8("plain"), QStringLiteral("plain"));
}

TEST(Json, AnExcerptIsShortWhateverTheValue)
{
    Json deep = Json::array();
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::array();
        // Moved in and out so that each round adds one level without copying the levels already
        // built.
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    const QString deepText = json::excerpt(deep, 20);
    // The cut is by characters: twenty opening brackets are written, and then the dots.
    EXPECT_EQ(deepText, QString(20, QLatin1Char('[')) + QStringLiteral("..."));

    Json wide = Json::object();
    wide["name"] = std::string(100000, 'x');
    wide["n"] = 5;
    const QString wideText = json::excerpt(wide, 40);
    EXPECT_TRUE(wideText.startsWith(QStringLiteral("{\"name\":\"xxx")));
    EXPECT_TRUE(wideText.endsWith(QStringLiteral("...")));
    // Forty characters of the value plus three dots.
    EXPECT_LE(wideText.size(), 43);

    const Json small = json::parse(QByteArray(R"({"a":[1,"é",null],"b":{}})"));
    // A value that fits is given whole, with no dots.
    EXPECT_EQ(json::excerpt(small), QStringLiteral(R"({"a":[1,"é",null],"b":{}})"));
}

// parse() and dump() take a quick way for plain text and values; whatever way they take, they
// give what nlohmann's own reader and writer give: the same value with the same number types
// (a non-negative integer reads as unsigned, a negative one as signed), the same bytes, and the
// same failure.
TEST(Json, ReadsAndWritesAsNlohmannDoes)
{
    // Raw strings pass their backslashes on to the JSON reader, while ordinary ones place the
    // actual bytes in the text. The numbers sit at the edges of the integer types:
    // 18446744073709551615 is the largest unsigned value, and one more no longer fits and becomes
    // a float. The malformed end of the table has broken escapes, half surrogate pairs, and
    // overlong, out-of-range or cut-off UTF-8.
    const std::vector<std::string> texts = {
        R"({"t":"result","id":7,"r":{"p":"xxxx","list":[1,-2,0,-0,null,true,false,"",[],{}]}})",
        " \t\r\n[ 1 , \"a\" ]\n",
        R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u007f\u00e9\u20ac","\ud83d\ude00","\u00C9"])",
        "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]",
        R"([9223372036854775807,-9223372036854775807,9999999999999999999,18446744073709551615])",
        R"([-9223372036854775808,18446744073709551616,1.5,-0.0,1e3,2E-2])",
        R"({"a":1,"a":2,"b":3})",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"({"k":[{"k":[{"k":{}}]}]})",
        // Malformed: each fails the same way.
        "", " ", "{", "[1,]", "[01]", "[-]", "[+1]", "[1.]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "nul", "truex", "[1]x",
        "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\x\"", "\"\\u12g4\"", "\"a\nb\"", "\"\xff\"", "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"open",
    };
    for (const std::string& text : texts) {
        // Stays empty when nlohmann refuses the text; `failure` then holds its message and the
        // other reader must refuse as well.
        std::optional<Json> expected;
        QString failure;
        try {
            expected = Json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!expected) {
            try {
                json::parse(text);
                ADD_FAILURE() << "accepted: " << text;
            } catch (const FormatError& e) {
                // Only the end is compared, so the error may put words of its own before
                // nlohmann's message.
                EXPECT_TRUE(e.message().endsWith(failure)) << text << ": " << e.what();
            }
            continue;
        }
        const Json read = json::parse(text);
        // Equality compares numbers by value across their kinds, so a signed and an unsigned 0
        // would pass; that is why the kinds are compared below.
        EXPECT_EQ(read, *expected) << text;
        EXPECT_EQ(read.dump(), expected->dump()) << text;
        // The same number types all the way down: dump() writes 0 and -0 alike, so compare kinds.
        std::vector<Json::value_t> kinds;
        std::vector<Json::value_t> expectedKinds;
        // Walks the tree with its own stack instead of recursion. The last child is visited first,
        // which is not document order, but it is the same for both trees, so the lists can be
        // compared.
        const auto collect = [](const Json& root, std::vector<Json::value_t>& into) {
            std::vector<const Json*> open{&root};
            while (!open.empty()) {
                const Json* v = open.back();
                open.pop_back();
                into.push_back(v->type());
                if (v->is_structured())
                    for (const Json& child : *v)
                        open.push_back(&child);
            }
        };
        collect(read, kinds);
        collect(*expected, expectedKinds);
        EXPECT_EQ(kinds, expectedKinds) << text;
        // The strict handler makes nlohmann throw on bad UTF-8 where its other handlers would
        // replace or drop the bytes.
        EXPECT_EQ(json::dump(read), QByteArray::fromStdString(expected->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)))
            << text;
    }

    // Values the program builds, written byte for byte as nlohmann writes them, or refused alike.
    Json built = Json::object();
    // Two control bytes, DEL, a slash, a quote and a backslash: six bytes, some of which need
    // escaping and some not.
    built["ctl"] = std::string("\x01\x1f\x7f/\"\\", 6);
    built["big"] = std::numeric_limits<std::uint64_t>::max();
    built["small"] = std::numeric_limits<std::int64_t>::min();
    built["f"] = 0.1;
    built["nested"] = Json::array({Json::object(), Json::array(), nullptr, true});
    EXPECT_EQ(json::dump(built), QByteArray::fromStdString(built.dump()));
    // The object is compared once with a float inside and once without, so both kinds of content
    // are held to the reference.
    built.erase("f");
    EXPECT_EQ(json::dump(built), QByteArray::fromStdString(built.dump()));
    // A byte that UTF-8 never uses, an encoded surrogate, and a first byte without its second.
    // Each is tried as a value and as a key, since keys must be checked too.
    for (const char* bad : {"\xff", "a\xED\xA0\x80", "\xC3"}) {
        Json j = Json::object();
        j["s"] = std::string(bad);
        EXPECT_THROW(json::dump(j), ArgumentError) << bad;
        Json k = Json::object();
        k[std::string(bad)] = 1;
        EXPECT_THROW(json::dump(k), ArgumentError) << bad;
    }
}

// Plain runs are found a word at a time: a byte that ends the run must stop it wherever it sits
// in the word, and the plain bytes next to each ending value must not.
TEST(Json, EveryByteThatEndsAPlainRunStopsItAtAnyPlace)
{
    // Plain neighbours of the ending values: 0x20 after 0x1F, '!' and '#' around '"', '[' and
    // ']' around '\\', 0x7F before 0x80.
    const std::string plain = " !#[]~\x7f" "abcdefghijklmnopqrstu";
    // The zero byte is built by count because a literal holding only it would make an empty
    // string. The last two enders are several bytes long, and the run must stop at their first
    // byte. The plain text above is split after its last escape, which would otherwise take in the
    // letters that follow as hex digits.
    const std::vector<std::string> enders = {std::string(1, '\0'), "\x1f", "\"", "\\", "\n", "\xc3\xa9", "\xe2\x82\xac"};
    for (const std::string& ender : enders) {
        // Places 0 to 20 put the ender at every offset of a word of eight bytes, and in later
        // words too.
        for (std::size_t at = 0; at <= 20; ++at) {
            // Plain bytes stand on both sides: at place 3 the text begins with a space, "!" and
            // "#", then comes the ender and then "[", so the run must be 3 long.
            std::string text = plain.substr(0, at) + ender + plain.substr(at);
            EXPECT_EQ(json::plainRunLength(text.data(), text.size()), at) << int(uchar(ender[0])) << " at " << at;
            // The writer escapes and the reader restores it as nlohmann does, from any place.
            const Json value(text);
            const std::string expected = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
            EXPECT_EQ(json::dump(value), QByteArray::fromStdString(expected)) << int(uchar(ender[0])) << " at " << at;
            EXPECT_EQ(json::parse(expected), value) << int(uchar(ender[0])) << " at " << at;
        }
    }
    // With no ender the run is the whole text, and with length zero it is empty even though plain
    // bytes lie at the pointer.
    EXPECT_EQ(json::plainRunLength(plain.data(), plain.size()), plain.size());
    EXPECT_EQ(json::plainRunLength(plain.data(), 0), 0u);
}

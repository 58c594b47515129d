#include "core/base64.h"
#include "core/json.h"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(Json, TypedReadsTellMissingFromMistyped)
{
    const Json obj = json::parse(QByteArray(R"({"s":"x","i":7,"f":1.5,"b":true,"n":null,"o":{},"a":[]})"));
    EXPECT_EQ(json::getString(obj, "s"), QStringLiteral("x"));
    EXPECT_EQ(json::getInt(obj, "i"), 7);
    EXPECT_TRUE(json::getBool(obj, "b"));
    EXPECT_FALSE(json::optString(obj, "n").has_value());
    EXPECT_FALSE(json::optInt(obj, "absent").has_value());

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

TEST(Json, MalformedTextIsAFormatError)
{
    for (const char* text : {"{", "{\"a\":}", "[1,]", "\"\\ud800\"", "\"\xff\"", ""})
        EXPECT_THROW(json::parse(QByteArray(text)), FormatError) << text;
}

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
    Json j;
    j["s"] = lone;
    EXPECT_THROW(json::dump(j), ArgumentError);
}

TEST(Base64, RoundTripsEveryLengthInBothAlphabets)
{
    for (int n = 0; n < 20; ++n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(0xF0 + i * 37));
        for (auto alphabet : {base64::Alphabet::Standard, base64::Alphabet::Url}) {
            const QString padded = base64::encode(bytes, alphabet, true);
            EXPECT_EQ(padded, QString::fromLatin1(alphabet == base64::Alphabet::Url ? bytes.toBase64(QByteArray::Base64UrlEncoding)
                                                                                   : bytes.toBase64()));
            EXPECT_EQ(base64::decode(padded, alphabet, base64::Padding::Required), bytes);
            const QString bare = base64::encode(bytes, alphabet, false);
            EXPECT_EQ(base64::decode(bare, alphabet, base64::Padding::Forbidden), bytes);
            EXPECT_EQ(base64::decode(bare, alphabet, base64::Padding::Optional), bytes);
        }
    }
}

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

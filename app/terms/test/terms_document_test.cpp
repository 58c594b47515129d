/*
 * Tests the names of kinds and languages, the reading of a document from the head's JSON, and the
 * error for a language the document lacks. Reading is tried with one good description that carries
 * extra keys, and with a list of bad ones that must each end in a TypeError.
 */
#include "terms/terms_document.h"

#include "core/error.h"
#include "testing/qt_printers.h"

#include <gtest/gtest.h>

namespace tarvo::terms {
namespace {

TEST(TermsDocumentTest, NamesOfKindsAndLanguages)
{
    // Going to the name and back must give the same value; the fixed spellings are checked apart
    // below, since a round trip alone would also pass if both directions changed together.
    for (TermsKind kind : {TermsKind::company, TermsKind::person})
        EXPECT_EQ(termsKindFromName(termsKindName(kind)), kind);
    for (TermsLanguage language : {TermsLanguage::id, TermsLanguage::en})
        EXPECT_EQ(termsLanguageFromName(termsLanguageName(language)), language);
    EXPECT_EQ(termsKindName(TermsKind::company), QStringLiteral("company"));
    EXPECT_EQ(termsKindName(TermsKind::person), QStringLiteral("person"));
    EXPECT_EQ(termsLanguageName(TermsLanguage::id), QStringLiteral("id"));
    EXPECT_EQ(termsLanguageName(TermsLanguage::en), QStringLiteral("en"));
    EXPECT_EQ(termsKindFromName(u"Person"), std::nullopt);
    EXPECT_EQ(termsLanguageFromName(u"in"), std::nullopt);
}

TEST(TermsDocumentTest, ReadsTheHeadsDescription)
{
    // The version holds blanks to show that it is kept as it is, and the unknown language and the
    // unknown key must not make the reading fail.
    const Json json = Json::parse(R"({"version": "2025-03 rev 2", "texts": {"en": "# Terms", "id": "# Syarat",
                                      "fr": "ignored"}, "extra": 1})");
    const TermsDocument doc = TermsDocument::fromJson(TermsKind::person, json);
    EXPECT_EQ(doc.kind(), TermsKind::person);
    EXPECT_EQ(doc.version(), QStringLiteral("2025-03 rev 2"));
    EXPECT_EQ(doc.text(TermsLanguage::id), QStringLiteral("# Syarat"));
    EXPECT_EQ(doc.text(TermsLanguage::en), QStringLiteral("# Terms"));
    EXPECT_EQ(doc.texts().size(), 2u);
    // Equality covers kind, version and texts; the texts are in a map, so the order they are
    // listed in does not matter.
    EXPECT_EQ(doc, TermsDocument(TermsKind::person, QStringLiteral("2025-03 rev 2"),
                                 {{TermsLanguage::id, QStringLiteral("# Syarat")},
                                  {TermsLanguage::en, QStringLiteral("# Terms")}}));
}

TEST(TermsDocumentTest, MalformedDescriptionsFail)
{
    // Every entry is valid JSON, so the error comes from reading the document and not from
    // parsing. They cover a version and a text that are missing or of the wrong type, and a root
    // that is not an object.
    const char* malformed[] = {
        R"({"texts": {"id": "a", "en": "b"}})",
        R"({"version": 3, "texts": {"id": "a", "en": "b"}})",
        R"({"version": null, "texts": {"id": "a", "en": "b"}})",
        R"({"version": "1"})",
        R"({"version": "1", "texts": ["a", "b"]})",
        R"({"version": "1", "texts": {"id": "a"}})",
        R"({"version": "1", "texts": {"en": "b"}})",
        R"({"version": "1", "texts": {"id": "a", "en": 2}})",
        R"({"version": "1", "texts": {"id": null, "en": "b"}})",
        R"(["1"])",
        R"("text")",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TermsDocument::fromJson(TermsKind::company, Json::parse(text)), TypeError);
    }
}

TEST(TermsDocumentTest, AMissingLanguageIsTheCallersError)
{
    // The constructor takes a single language without complaint; the lack shows only when the text
    // is asked for.
    const TermsDocument doc(TermsKind::company, QStringLiteral("v1"), {{TermsLanguage::id, QStringLiteral("Teks")}});
    EXPECT_TRUE(doc.hasText(TermsLanguage::id));
    EXPECT_FALSE(doc.hasText(TermsLanguage::en));
    try {
        (void)doc.text(TermsLanguage::en);
        // Without this line the test would also pass if nothing were thrown.
        FAIL() << "expected ArgumentError";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("language"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("en"));
    }
}

} // namespace
} // namespace tarvo::terms

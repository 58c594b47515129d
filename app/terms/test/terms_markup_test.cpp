/*
 * Tests how marked-up text is cut into headings, quotes and paragraphs. A table pairs each markup
 * with the exact blocks expected, and one parameterised test compares the whole list, so a wrong
 * kind, text, count or order fails.
 */
#include "terms/terms_markup.h"

#include "testing/qt_printers.h"

#include <gtest/gtest.h>

namespace tarvo::terms {

// Lets a failed comparison show blocks readably. GoogleTest finds it through the namespace of
// TermsBlock, so it must stay outside the unnamed namespace.
void PrintTo(const TermsBlock& block, std::ostream* os)
{
    // Indexed by the enum's value, so the names must stand in the order in which TermsBlockKind
    // declares them.
    static const char* kinds[] = {"heading", "quote", "paragraph"};
    *os << kinds[int(block.kind)] << "(\"" << block.text.toStdString() << "\")";
}

namespace {

constexpr auto H = TermsBlockKind::heading;
constexpr auto Q = TermsBlockKind::quote;
constexpr auto P = TermsBlockKind::paragraph;

struct MarkupCase {
    const char* name;
    const char* markup;
    QList<TermsBlock> blocks;
};

class TermsMarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(TermsMarkupTest, ReadsBlocks)
{
    const MarkupCase& c = GetParam();
    EXPECT_EQ(parseTermsText(QString::fromUtf8(c.markup)), c.blocks);
}

// The cases also fix the order of the steps. Outer blank space goes first, so "\n\n  # T  \n\n" is
// a heading, while "  ## Word" after a blank line keeps its indent and is a paragraph. A quote
// loses one blank after its mark, so ">  a" leaves " a". Four line breaks in a row are one cut and
// give no empty block between.
const MarkupCase kCases[] = {
    {"Empty", "", {{P, ""}}},
    {"OnlyBlanks", "  \n\t\n ", {{P, ""}}},
    {"HeadingAfterHashesAndBlank", "## Word", {{H, "Word"}}},
    {"HeadingDirectlyAfterHash", "#Word", {{H, "Word"}}},
    {"IndentedHashIsAParagraph", "a\n\n  ## Word", {{P, "a"}, {P, "  ## Word"}}},
    {"HashInsideAParagraphStays", "Step #2 of 3", {{P, "Step #2 of 3"}}},
    {"QuoteLosesMarkAndOneBlank", "> a\n>b", {{Q, "a b"}}},
    {"QuoteKeepsASecondBlank", ">  a", {{Q, " a"}}},
    {"QuoteLineWithoutMarkKeepsItsText", "> a\nb > c", {{Q, "a b > c"}}},
    {"BoldMarksRemovedNothingElse", "Read **this** *now*: 1. see https://x.test/a_b",
     {{P, "Read this *now*: 1. see https://x.test/a_b"}}},
    {"BoldMarksRemovedFromHeadingAndQuote", "# **Big**\n\n> **Draft.** text", {{H, "Big"}, {Q, "Draft. text"}}},
    {"LineBreakInsideABlockIsABlank", "one\ntwo\nthree", {{P, "one two three"}}},
    {"HeadingOverTwoLines", "# Title\nmore", {{H, "Title more"}}},
    {"ThreeBlankLinesCutOnce", "first\n\n\n\nsecond", {{P, "first"}, {P, "second"}}},
    {"BlankLineMayHoldSpaces", "first\n  \t\n \nsecond", {{P, "first"}, {P, "second"}}},
    {"OuterBlankSpaceRemoved", "\n\n  # T  \n\n", {{H, "T"}}},
    {"WindowsLineBreaks", "# T\r\n\r\n> q\r\n> r\r\n\r\np", {{H, "T"}, {Q, "q r"}, {P, "p"}}},
    {"ListMarkersStay", "- one\n- two", {{P, "- one - two"}}},
    {"Document",
     "# Acceptable Use\n\n> **A draft.** Legal writes this\n> (workspace#104).\n\nThis explains\nhow.",
     {{H, "Acceptable Use"}, {Q, "A draft. Legal writes this (workspace#104)."}, {P, "This explains how."}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TermsMarkupTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvo::terms

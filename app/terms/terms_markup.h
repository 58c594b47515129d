#pragma once

#include <QList>
#include <QString>

namespace tarvo::terms {

// The marked-up text of a terms document, read as a column of blocks. Blocks are separated by
// a blank line. A block whose first character is "#" is a heading, ">" a quote; anything else
// (a block beginning with a blank included) is a paragraph. Headings lose their leading "#"
// run and the blank after it, quotes the ">" (and one blank after it) at the start of each
// line. Every "**" is removed (nothing is shown bold) and a line break inside a block becomes a
// blank. Nothing else is markup: single "*", list markers, numbers and links stay as typed.
enum class TermsBlockKind { heading, quote, paragraph };

struct TermsBlock {
    TermsBlockKind kind = TermsBlockKind::paragraph;
    QString text;
    bool operator==(const TermsBlock&) const = default;
};

// The blocks of `markup` in order; an empty text gives one empty paragraph. Windows line
// breaks count as line breaks.
QList<TermsBlock> parseTermsText(const QString& markup);

} // namespace tarvo::terms

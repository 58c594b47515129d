#include "terms/terms_markup.h"

#include <QRegularExpression>

namespace tarvo::terms {

namespace {

// A line break, any blank space (further line breaks included), and a line break.
const QRegularExpression& blockBreak()
{
    static const QRegularExpression re(QStringLiteral("\\n\\s*\\n"));
    return re;
}

const QRegularExpression& headingMark()
{
    static const QRegularExpression re(QStringLiteral("^#+\\s*"));
    return re;
}

// ">" and at most one blank character after it, at the start of every line.
const QRegularExpression& quoteMark()
{
    static const QRegularExpression re(QStringLiteral("^>[ \\t]?"), QRegularExpression::MultilineOption);
    return re;
}

QString flatten(QString text)
{
    text.remove(QStringLiteral("**"));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QList<TermsBlock> parseTermsText(const QString& markup)
{
    QString text = markup;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text = text.trimmed();

    QList<TermsBlock> blocks;
    for (QString block : text.split(blockBreak())) {
        if (block.startsWith(QLatin1Char('#'))) {
            block.remove(headingMark());
            blocks.append({TermsBlockKind::heading, flatten(std::move(block))});
        } else if (block.startsWith(QLatin1Char('>'))) {
            block.remove(quoteMark());
            blocks.append({TermsBlockKind::quote, flatten(std::move(block))});
        } else {
            blocks.append({TermsBlockKind::paragraph, flatten(std::move(block))});
        }
    }
    return blocks;
}

} // namespace tarvo::terms

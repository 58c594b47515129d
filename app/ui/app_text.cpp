/*
 * Measures and paints text in a theme colour, either one line cut with an ellipsis or wrapped
 * lines with an optional limit. Layouts ask the size methods, which count lines with the same
 * wrapping rules that paintEvent() uses; the two must stay in step or text is clipped or leaves a
 * gap. Setters that affect the size announce new geometry, while those for colour and alignment
 * only repaint.
 */
#include "ui/app_text.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace tarvo::ui {

AppText::AppText(const QString& text, const theme::TextStyle& style, theme::ColorToken colour, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_font(style.font()), m_token(colour)
{
    installAccessibility();
    // Mouse events pass through to the widget beneath, so text placed on a clickable row does not
    // get in the way of the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AppText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void AppText::setStyle(const theme::TextStyle& style)
{
    m_style = style;
    // The font is cached next to the style, so both must be replaced together.
    m_font = style.font();
    updateGeometry();
    update();
}

void AppText::setColorToken(theme::ColorToken colour)
{
    m_token = colour;
    // A fixed colour wins over the token in color(), so it has to be dropped for the new token to
    // show.
    m_fixed.reset();
    update();
}

void AppText::setFixedColor(const QColor& colour)
{
    m_fixed = colour;
    update();
}

QColor AppText::color() const
{
    if (m_fixed)
        return *m_fixed;
    if (m_token)
        return tokensFor(this).*m_token;
    return tokensFor(this).foreground;
}

void AppText::setWrap(bool wrap)
{
    m_wrap = wrap;
    setSizePolicy(QSizePolicy::Preferred, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void AppText::setMaxLines(int lines)
{
    // 0 means no limit, and negative counts are treated the same.
    m_maxLines = std::max(0, lines);
    updateGeometry();
    update();
}

void AppText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void AppText::setLineHeight(double factor)
{
    m_lineHeight = factor;
    updateGeometry();
    update();
}

void AppText::setMaxTextWidth(double width)
{
    m_maxWidth = width;
    updateGeometry();
    update();
}

double AppText::lineHeightPx() const
{
    // The factor multiplies the style's size, not the font's own height: 1.5 at size 14 gives 21.
    // With 0 or less the font's height is used.
    if (m_lineHeight > 0)
        return m_lineHeight * m_style.size;
    return QFontMetricsF(m_font).height();
}

double AppText::naturalWidth() const
{
    const QFontMetricsF fm(m_font);
    double widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    // Rounded up with one pixel to spare, so that text given exactly its hinted width is not
    // wrapped or cut by a rounding difference: 80.3 becomes 82.
    return std::ceil(widest) + 1;
}

int AppText::wrappedHeight(double width, int* lineCount) const
{
    const double lh = lineHeightPx();
    int lines = 0;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int here = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line width of at least 1 keeps the layout workable while the widget has no width
            // yet.
            line.setLineWidth(std::max(1.0, width));
            ++here;
        }
        layout.endLayout();
        // An empty paragraph still takes one line, so "a", a blank line and "b" count as three.
        lines += std::max(1, here);
    }
    if (m_maxLines > 0)
        lines = std::min(lines, m_maxLines);
    if (lineCount)
        *lineCount = lines;
    // Rounding happens once, on the total: three lines of 18.5 give 56, not 57.
    return static_cast<int>(std::ceil(lines * lh));
}

QSize AppText::sizeHint() const
{
    double w = naturalWidth();
    // The width limit is applied before measuring, as a narrower text may wrap into more lines.
    if (m_maxWidth > 0)
        w = std::min(w, m_maxWidth);
    const int h = m_wrap ? wrappedHeight(w) : static_cast<int>(std::ceil(lineHeightPx()));
    return QSize(static_cast<int>(std::ceil(w)), h);
}

QSize AppText::minimumSizeHint() const
{
    // One line may shrink to nothing (it is cut with an ellipsis); wrapped text to one word.
    const int h = static_cast<int>(std::ceil(lineHeightPx()));
    if (!m_wrap)
        return QSize(0, h);
    // A hint of 200 gives a minimum of 40, while a short text with a hint of 26 keeps 26.
    return QSize(std::min(sizeHint().width(), 40), h);
}

int AppText::heightForWidth(int width) const
{
    double w = width;
    if (m_maxWidth > 0)
        w = std::min(w, m_maxWidth);
    return wrappedHeight(w);
}

QString AppText::displayedText() const
{
    // Wrapped text is returned whole, even where the line limit makes paintEvent() cut it.
    if (m_wrap)
        return m_text;
    double w = width();
    if (m_maxWidth > 0)
        w = std::min(w, m_maxWidth);
    return QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, w);
}

void AppText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(color());
    const QFontMetricsF fm(m_font);
    const double lh = lineHeightPx();
    double areaWidth = width();
    if (m_maxWidth > 0)
        areaWidth = std::min(areaWidth, m_maxWidth);
    // With a maximum width the text gets a narrower area, which the alignment places in the
    // widget: in 300 pixels with a limit of 200 it starts at 50 when centred and at 100 when
    // right-aligned. The text is then aligned again inside that area.
    double left = 0;
    if (m_alignment & Qt::AlignHCenter)
        left = (width() - areaWidth) / 2;
    else if (m_alignment & Qt::AlignRight)
        left = width() - areaWidth;

    if (!m_wrap) {
        const QString shown = displayedText();
        const double textWidth = fm.horizontalAdvance(shown);
        double x = left;
        if (m_alignment & Qt::AlignHCenter)
            x = left + (areaWidth - textWidth) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = left + areaWidth - textWidth;
        // drawText() wants the baseline. The line box is centred in the widget, the font in the
        // box, then the ascent is added: height 40, line height 24, font height 18 and ascent 14
        // give 8 + 3 + 14 = 25.
        const double y = (height() - lh) / 2 + (lh - fm.height()) / 2 + fm.ascent();
        p.drawText(QPointF(x, y), shown);
        return;
    }

    double y = 0;
    // Uses the measured height, which already includes the line limit, so the visible lines are
    // centred as a block.
    if (m_alignment & Qt::AlignVCenter)
        y = (height() - heightForWidth(width())) / 2.0;
    int drawn = 0;
    for (const QString& paragraph : m_text.split(QLatin1Char('\n'))) {
        if (m_maxLines > 0 && drawn >= m_maxLines)
            break;
        // A QTextLine refers to its layout's data, so the lines must be drawn before this object
        // goes out of scope at the end of the paragraph.
        QTextLayout layout(paragraph, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1.0, areaWidth));
            lines.push_back(line);
        }
        layout.endLayout();
        if (lines.isEmpty()) {
            y += lh;
            ++drawn;
            continue;
        }
        for (int i = 0; i < lines.size(); ++i) {
            QTextLine& line = lines[i];
            // Applies when the paragraph has more lines than may still show. With a limit of 2 and
            // a paragraph of four lines, the first is drawn as usual and the second becomes the
            // cut remainder. If the limit falls on a paragraph's last line, that line is drawn
            // without an ellipsis, even with paragraphs after it.
            if (m_maxLines > 0 && drawn == m_maxLines - 1 && i + 1 < lines.size()) {
                // The last line that shows takes the rest of the paragraph, cut with an ellipsis.
                const QString rest = fm.elidedText(paragraph.mid(line.textStart()), Qt::ElideRight, areaWidth);
                double x = left;
                if (m_alignment & Qt::AlignHCenter)
                    x = left + (areaWidth - fm.horizontalAdvance(rest)) / 2;
                else if (m_alignment & Qt::AlignRight)
                    x = left + areaWidth - fm.horizontalAdvance(rest);
                p.drawText(QPointF(x, y + (lh - fm.height()) / 2 + fm.ascent()), rest);
                return;
            }
            if (m_maxLines > 0 && drawn >= m_maxLines)
                return;
            ++drawn;
            double x = left;
            if (m_alignment & Qt::AlignHCenter)
                x = left + (areaWidth - line.naturalTextWidth()) / 2;
            else if (m_alignment & Qt::AlignRight)
                x = left + areaWidth - line.naturalTextWidth();
            // Each line sits in a box of the line height, its glyphs centred in it.
            line.setPosition(QPointF(0, 0));
            const double baselineTop = y + (lh - line.height()) / 2;
            // QTextLine::draw() takes the top of the line, not the baseline, so no ascent is added
            // here. Subtracting the line's own position keeps it from being counted twice.
            line.draw(&p, QPointF(x - line.x(), baselineTop - line.y()));
            y += lh;
        }
    }
}

} // namespace tarvo::ui

#include "moc_app_text.cpp"

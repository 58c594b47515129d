/*
 * Shows a label whose palette is compared with the current theme at the start of each paint, so a
 * theme switch needs only a repaint to take effect.
 */
#include "ui/selectable_text.h"

#include "ui/paint.h"

namespace tarvo::ui {

SelectableText::SelectableText(const QString& text, const theme::TextStyle& style, theme::ColorToken colour, QWidget* parent)
    : QLabel(parent), m_token(colour)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setFont(style.font());
    setText(text);
}

// QLabel::setText() is not virtual: a call through a QLabel pointer bypasses this one and leaves
// the accessible name unchanged.
void SelectableText::setText(const QString& text)
{
    QLabel::setText(text);
    setAccessibleName(text);
}

QColor SelectableText::color() const
{
    // The token is a pointer to a member of the theme's colours; a null one falls back to the
    // foreground colour.
    return m_token ? tokensFor(this).*m_token : tokensFor(this).foreground;
}

void SelectableText::applyColours()
{
    const theme::ColorTokens& tokens = tokensFor(this);
    QPalette colours = palette();
    const QColor text = color();
    // Setting a palette asks for another repaint, so returning when nothing changed keeps painting
    // from triggering itself endlessly.
    if (colours.color(QPalette::WindowText) == text && colours.color(QPalette::Highlight) == tokens.primary)
        return;
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::Highlight, tokens.primary);
    colours.setColor(QPalette::HighlightedText, tokens.primaryForeground);
    setPalette(colours);
}

void SelectableText::paintEvent(QPaintEvent* event)
{
    applyColours();
    QLabel::paintEvent(event);
}

} // namespace tarvo::ui

#include "moc_selectable_text.cpp"

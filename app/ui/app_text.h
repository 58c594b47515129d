#pragma once

#include "ui/accessibility.h"
#include "theme/app_theme.h"
#include "theme/tokens.h"

#include <QWidget>

#include <optional>

namespace tarvo::ui {

// Plain text in one of the app's text styles, coloured by a colour token (so it follows a theme
// switch) or by a fixed colour. One line cut with an ellipsis, or wrapped with a chosen line height.
// Text from outside is never read as rich text.
class AppText : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    AppText(const QString& text, const theme::TextStyle& style, theme::ColorToken colour, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const theme::TextStyle& style() const { return m_style; }
    void setStyle(const theme::TextStyle& style);
    void setColorToken(theme::ColorToken colour);
    void setFixedColor(const QColor& colour);
    // The colour the text is drawn in now.
    QColor color() const;
    theme::ColorToken colorToken() const { return m_token; }

    void setWrap(bool wrap);
    bool wraps() const { return m_wrap; }
    // Wrapped text shows at most this many lines, the last one cut with an ellipsis (0: all).
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    // Line height as a multiple of the font size; 0 keeps the font's own line spacing.
    void setLineHeight(double factor);
    // The widest the text may lay out (wrapping or eliding beyond), 0 for no limit.
    void setMaxTextWidth(double width);

    // The text as drawn at the current width: elided when one line does not fit.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lineHeightPx() const;
    double naturalWidth() const;
    int wrappedHeight(double width, int* lines = nullptr) const;

    QString m_text;
    theme::TextStyle m_style;
    QFont m_font;
    theme::ColorToken m_token = nullptr;
    std::optional<QColor> m_fixed;
    int m_maxLines = 0;
    bool m_wrap = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double m_lineHeight = 0;
    double m_maxWidth = 0;
};

} // namespace tarvo::ui

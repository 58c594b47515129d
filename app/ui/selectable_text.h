#pragma once

#include "theme/app_theme.h"
#include "theme/tokens.h"

#include <QLabel>

namespace tarvo::ui {

// Plain text that the user may select and copy (with the mouse, or from the keyboard once it has
// the focus), in one of the app's text styles and coloured by a token, so it follows a theme
// switch; its selection is drawn in the primary colour. Text from outside is never read as rich text.
class SelectableText : public QLabel {
    Q_OBJECT
public:
    SelectableText(const QString& text, const theme::TextStyle& style, theme::ColorToken colour, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The colour the text is drawn in now.
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColours();

    theme::ColorToken m_token;
};

} // namespace tarvo::ui

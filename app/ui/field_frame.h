#pragma once

#include "theme/app_theme.h"

#include <QWidget>

namespace tarvo::ui {

// The look every labelled input shares: the label's style and gap, the editor's padding.
inline constexpr int kFieldPaddingX = 16;
inline constexpr int kFieldPaddingY = 14;
inline constexpr int kFieldLabelGap = 6;
theme::TextStyle fieldLabelStyle();
// Gives an editor its own text style. The application's style sheet sets the font of every
// editor; a font set on the widget alone would lose to it, so the style goes into the editor's own
// sheet as well.
void setEditorTextStyle(QWidget* editor, const theme::TextStyle& style);

// The frame around a field's editor: `card` fill, corners 10, an outline of `border`, `ring` at 1.5
// when focused, `destructive` with an error (1.5 when also focused). Padding 16 across, 14 down;
// a prefix icon or text sits before the editor, 8 apart.
class FieldFrame : public QWidget {
    Q_OBJECT
public:
    explicit FieldFrame(QWidget* parent = nullptr);
    void setEditor(QWidget* editor);
    // Puts a widget before the editor (a prefix icon or text), replacing the one there; null
    // removes it.
    void setLeading(QWidget* leading);
    QWidget* leading() const { return m_leading; }
    void setError(bool error);
    bool hasError() const { return m_error; }
    bool isFocused() const;
    QColor outlineColor() const;
    double outlineWidth() const;
    // The frame keeps its height: the editor's line and the padding, whatever the field around it.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_editor = nullptr;
    QWidget* m_leading = nullptr;
    bool m_error = false;
};

} // namespace tarvo::ui

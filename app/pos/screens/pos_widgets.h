#pragma once

#include "theme/tokens.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QVariantAnimation;

// Small drawing pieces the till screens need that the design system has no component for:
// an icon glyph, a spinner, a rounded box and the panel of a dialog. Colours are always tokens,
// so they follow a theme switch.
namespace tarvo::pos {

// One Material Icons glyph in a token colour.
class PosIcon : public QWidget {
    Q_OBJECT
public:
    PosIcon(const QString& ligature, theme::ColorToken colour, double size, QWidget* parent = nullptr);

    QString ligature() const { return m_ligature; }
    void setLigature(const QString& ligature);
    void setColorToken(theme::ColorToken colour);
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_ligature;
    theme::ColorToken m_colour;
    double m_size;
};

// A small circular indeterminate progress indicator; turns only while shown.
class PosSpinner : public QWidget {
    Q_OBJECT
public:
    explicit PosSpinner(double size = 20, theme::ColorToken colour = &theme::ColorTokens::primary,
                        QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_size;
    theme::ColorToken m_colour;
    double m_phase = 0;
    QVariantAnimation* m_animation;
};

// A rounded box around a layout: an outline of `border` and, when `tint` is given, a fill of that
// colour's tint over the card colour (else no fill).
class PosBox : public QWidget {
    Q_OBJECT
public:
    explicit PosBox(theme::ColorToken border = &theme::ColorTokens::border,
                    std::optional<theme::ColorToken> tint = std::nullopt, QWidget* parent = nullptr);
    void setTone(theme::ColorToken border, std::optional<theme::ColorToken> tint);
    QColor borderColor() const;
    QColor fillColor() const; // transparent without a tint

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    theme::ColorToken m_border;
    std::optional<theme::ColorToken> m_tint;
};

// The panel of a till dialog: the popover colour with rounded corners around a column that
// scrolls when the window is too low for it. Escape runs `onEscape` when one is set.
class PosDialogPanel : public QWidget {
    Q_OBJECT
public:
    explicit PosDialogPanel(const QString& name, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }
    // A column under the scrolling one that never scrolls: the dialog's actions stay in view
    // however low the window is.
    QVBoxLayout* footer();
    void setOnEscape(std::function<void()> onEscape) { m_onEscape = std::move(onEscape); }
    // Asks for this width even where the content would take less (the overlay still holds the
    // panel within its largest width and the window).
    void setPreferredWidth(int width);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* m_column;
    QVBoxLayout* m_footer = nullptr;
    std::function<void()> m_onEscape;
    int m_preferredWidth = 0;
};

// The spacing steps of the design system.
const theme::SpacingScale& posSpacing();
int space(double step);

} // namespace tarvo::pos

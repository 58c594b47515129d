#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::ui {

// A stadium-shaped selectable chip; enabled means it has an action.
class AppChip : public InkWidget {
    Q_OBJECT
public:
    explicit AppChip(const QString& label, bool selected = false, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QColor fillColor() const;
    QColor labelColor() const;
    QColor outlineColor() const;
    int labelWeight() const { return m_selected ? 600 : 500; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double kPaddingX = 14;
    static constexpr double kPaddingY = 7;
    static constexpr double kFontSize = 12.5;

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString m_label;
    bool m_selected;
};

enum class StatusTone { success, warning, danger, info, neutral };

// A small tinted label telling a status.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(const QString& label, StatusTone tone = StatusTone::neutral, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    StatusTone tone() const { return m_tone; }
    void setTone(StatusTone tone);
    QColor textColor() const;
    QColor fillColor() const;
    QString displayedLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString m_label;
    StatusTone m_tone;
};

// A red pill with a number; above `max` it reads `max` and "+".
class CountBadge : public QWidget {
    Q_OBJECT
public:
    explicit CountBadge(int count, int max = 99, QWidget* parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    int max() const { return m_max; }
    void setMax(int max);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    int m_count;
    int m_max;
};

// The two letters of a name, upper-cased: "?" for no name, the first two letters of a single
// word, else the first letters of the first and the last word.
QString avatarInitials(const QString& name);
// Which of the four avatar colour pairs a name gets (a stable hash of the text).
int avatarPaletteIndex(const QString& name);

// A circle with a person's initials, coloured by their name.
class AppAvatar : public QWidget {
    Q_OBJECT
public:
    explicit AppAvatar(const QString& name, double size = 32, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    double diameter() const { return m_size; }
    void setDiameter(double size);
    QString initials() const { return avatarInitials(m_name); }
    QColor fillColor() const;
    QColor textColor() const;
    double fontSize() const { return m_size * 0.36; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    double m_size;
};

} // namespace tarvo::ui

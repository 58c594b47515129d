/*
 * Declares a badge that stores just a label and a tone and works out its colours on each call, so
 * they follow the theme.
 */
#pragma once

#include "ui/accessibility.h"
#include <QString>
#include <QWidget>

namespace tarvo::ui {

// A new tone needs a case in both textColor() and fillColor(); otherwise it gets the muted
// colours.
enum class StatusTone { success, warning, danger, info, neutral };

// A small tinted label telling a status.
class StatusBadge : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    explicit StatusBadge(const QString& label, StatusTone tone = StatusTone::neutral, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    StatusTone tone() const { return m_tone; }
    void setTone(StatusTone tone);
    QColor textColor() const;
    QColor fillColor() const;
    // The label as it fits the current width, possibly ending in an ellipsis; label() stays
    // complete.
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

} // namespace tarvo::ui

#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::ui {

// One option of a select's sheet: tinted with a check mark when selected.
class OptionRow : public InkWidget {
    Q_OBJECT
public:
    OptionRow(const QString& text, bool selected, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    bool isSelected() const { return m_selected; }
    void addAccessibleState(QAccessible::State& state) const override;
    QColor fillColor() const;
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    QColor inkColor() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    QString m_text;
    bool m_selected;
};

} // namespace tarvo::ui

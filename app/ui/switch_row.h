#pragma once

#include "ui/ink_widget.h"

#include <QString>

namespace tarvo::ui {

class AppText;

// A row with a title, an optional subtitle and an on/off switch at its end. A tap anywhere on the
// row (or Enter, Return, Space) flips the switch and emits toggled with the new state; while the
// row is disabled it shows its state dimmed and takes no taps.
class SwitchRow : public InkWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, const QString& subtitle = QString(), bool checked = false, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    // Sets the state without emitting toggled (the owner's own changes).
    void setChecked(bool checked);
    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleState(QAccessible::State& state) const override;

    // The switch's track and thumb colours now.
    QColor trackColor() const;
    QColor thumbColor() const;
    QRectF switchRect() const;

    static constexpr int kTrackWidth = 44;
    static constexpr int kTrackHeight = 24;

signals:
    void toggled(bool checked);

protected:
    double inkRadius() const override { return 12; }
    void paintEvent(QPaintEvent* event) override;

private:
    void flip();

    bool m_checked;
    AppText* m_title;
    AppText* m_subtitle;
};

} // namespace tarvo::ui

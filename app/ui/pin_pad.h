#pragma once

#include "ui/ink_widget.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarvo::ui {
class AppText;
}

namespace tarvo::pos {

class PosIcon;

// One key of the PIN pad: a bordered tile with a digit or the delete icon. A key without an
// action is drawn dimmed and does nothing.
class PinPadKey : public ui::InkWidget {
    Q_OBJECT
public:
    PinPadKey(const QString& label, const QString& icon, const QString& accessibleLabel, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool acceptsTaps() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeight = 56;

protected:
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_icon;
    bool m_active = true;
};

// The numeric pad on which a cashier types a PIN of fixed length: one box per digit (never the
// digits), an optional error line, and a 3-column keypad with a delete key. Takes the physical
// keyboard's and the numeric keypad's digits, Backspace and Enter; key repeats are ignored.
// Calls onCompleted with the PIN when its last digit is typed, and again on Enter while complete.
class PinPad : public QWidget {
    Q_OBJECT
public:
    PinPad(int length, std::function<void(const QString&)> onCompleted, const QString& deleteLabel,
           QWidget* parent = nullptr);

    // While disabled the pad takes no digits and deletes nothing (Enter on a complete PIN still completes).
    void setPadEnabled(bool enabled);
    bool isPadEnabled() const { return m_enabled; }
    // A given error text that differs from the previous one clears the digits.
    void setErrorText(const std::optional<QString>& errorText);
    std::optional<QString> errorText() const { return m_errorText; }
    QString digits() const { return m_digits; }
    int length() const { return m_length; }

    void typeDigit(QChar digit);
    void deleteDigit();

    QSize sizeHint() const override;

    static constexpr int kBoxSide = 52;
    static constexpr int kKeyWidth = 96;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    int m_length;
    std::function<void(const QString&)> m_onCompleted;
    bool m_enabled = true;
    std::optional<QString> m_errorText;
    QString m_digits;
    QList<QWidget*> m_boxes;
    QWidget* m_errorRow;
    ui::AppText* m_error;
    PinPadKey* m_delete;
};

} // namespace tarvo::pos

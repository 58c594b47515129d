#pragma once

#include "ui/ink_widget.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace tarvo::ui {

class AppText;

// One key of the PIN pad: a bordered tile with a digit or the delete icon. A key without an
// action is drawn dimmed and does nothing.
class PinPadKey : public InkWidget {
    Q_OBJECT
public:
    PinPadKey(const QString& label, const QString& icon, const QString& accessibleLabel, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setKeyHeight(int height);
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
    int m_height = kHeight;
};

// The numeric pad on which a person types a PIN: one box per digit (never the digits), the error
// line under them (its room is kept, so the keypad never moves when an error shows), and a
// 3-column keypad with a delete key. Takes the physical keyboard's and the numeric keypad's digits,
// Backspace and Enter; key repeats are ignored.
// Of a fixed length, it calls onCompleted with the PIN when its last digit is typed, and again on
// Enter while complete, and a new error clears the digits. Of a variable length (up to
// `maxLength` digits) it calls onCompleted on Enter with whatever is typed, and the digits stay
// after an error for the person to correct.
class PinPad : public QWidget {
    Q_OBJECT
public:
    PinPad(int length, std::function<void(const QString&)> onCompleted, const QString& deleteLabel,
           QWidget* parent = nullptr);
    // A PIN of up to `maxLength` digits, sent by Enter.
    static PinPad* upTo(int maxLength, std::function<void(const QString&)> onEntered, const QString& deleteLabel,
                        QWidget* parent = nullptr);

    // While disabled the pad takes no digits and deletes nothing (Enter on a complete PIN still completes).
    void setPadEnabled(bool enabled);
    bool isPadEnabled() const { return m_enabled; }
    // A given error text that differs from the previous one clears the digits.
    void setErrorText(const std::optional<QString>& errorText);
    std::optional<QString> errorText() const { return m_errorText; }
    QString digits() const { return m_digits; }
    int length() const { return m_length; }
    void clearDigits();
    // Smaller keys and boxes, for a pad inside a dialog on a low window.
    void setCompact(bool compact);

    void typeDigit(QChar digit);
    void deleteDigit();

    QSize sizeHint() const override;

    static constexpr int kBoxSide = 52;
    static constexpr int kSmallBoxSide = 44;
    static constexpr int kKeyWidth = 96;
    static constexpr int kSpacing = 12;

signals:
    void digitsChanged(const QString& digits);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    int m_length;
    bool m_fixed = true;
    std::function<void(const QString&)> m_onCompleted;
    bool m_enabled = true;
    std::optional<QString> m_errorText;
    QString m_digits;
    QList<QWidget*> m_boxes;
    QList<PinPadKey*> m_keys;
    QVBoxLayout* m_column;
    QGridLayout* m_grid;
    QWidget* m_errorRow;
    ui::AppText* m_error;
    PinPadKey* m_delete;
};

} // namespace tarvo::ui

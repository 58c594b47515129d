#pragma once

#include <QCoroTask>
#include <QString>
#include <QTime>
#include <QWidget>

#include <optional>

namespace tarvo::ui {

class AppField;

// The words of a time picker, in the app's language.
struct TimePickerTexts {
    QString help;   // what the time is for, the dialog's title
    QString hour;   // the hour field's label
    QString minute; // the minute field's label
    QString cancel;
    QString confirm;
};

// The fields of a time picker: an hour (0 to 23) and a minute (0 to 59), each taking digits only,
// with Up and Down stepping the value round the clock.
class TimeFields : public QWidget {
    Q_OBJECT
public:
    TimeFields(QTime initial, const QString& hourLabel, const QString& minuteLabel, QWidget* parent = nullptr);

    // The time the fields hold; none while one is empty or out of range.
    std::optional<QTime> time() const;
    AppField* hourField() const { return m_hour; }
    AppField* minuteField() const { return m_minute; }

signals:
    void changed();
    // Enter in either field.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppField* m_hour;
    AppField* m_minute;
};

// Asks for a time of day in a dialog opened at `initial`: completes with the time confirmed (the
// confirm button, or Enter, while both fields hold a valid value), or nothing when cancelled or
// dismissed.
[[nodiscard]] QCoro::Task<std::optional<QTime>> showTimePicker(QWidget* context, QTime initial, TimePickerTexts texts);

} // namespace tarvo::ui

#pragma once

#include "ui/form_dialog.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>

#include <optional>

class QCalendarWidget;

namespace tarvo::ui {

class AppButton;
class AppIconButton;
class AppText;

// What a date picker says, in the language of the screen that opens it.
struct DatePickerTexts {
    QString title;
    QString cancel;
    QString confirm;
};

// The earliest day the pickers offer unless told otherwise.
inline const QDate kEarliestPickableDay{2020, 1, 1};

// A first and a last day, the first never after the last.
struct DateRange {
    QDate first;
    QDate last;
    bool operator==(const DateRange&) const = default;
};

// A month calendar in a dialog, for one day or for a range of days, limited to the days between
// `first` and `last`. For a range the first choice is the range's first day and the next one its
// last (a day before the first starts again from it). The arrow keys move through the days, Enter
// chooses the day under focus (and, for one day, takes it), Escape cancels.
class DatePickerDialog : public FormDialog {
    Q_OBJECT
public:
    enum class Mode { day, range };

    DatePickerDialog(Mode mode, QDate first, QDate last, QDate shown, DatePickerTexts texts, QWidget* parent = nullptr);

    QCalendarWidget* calendar() const { return m_calendar; }
    // The month header of the design system over the calendar: the month shown and its arrows.
    AppText* monthText() const { return m_month; }
    AppIconButton* previousMonthButton() const { return m_previous; }
    AppIconButton* nextMonthButton() const { return m_next; }
    AppButton* confirmButton() const { return m_confirm; }
    AppButton* cancelButton() const { return m_cancel; }
    // The choice so far: one day (first == last) or a range; none while a range lacks its end.
    std::optional<DateRange> choice() const;
    // What the heading line shows: the chosen days in the medium form.
    QString choiceText() const;

    // Chooses `day` as a click or Enter would.
    void choose(const QDate& day);
    // Starts from this range as the choice (a range dialog; kept within the days offered).
    void setChoice(const DateRange& range);
    void setDayCloser(RouteCloser<QDate> closer) { m_dayCloser = std::move(closer); }
    void setRangeCloser(RouteCloser<DateRange> closer) { m_rangeCloser = std::move(closer); }
    void confirm();

protected:
    // The calendar's colours follow the window's theme when shown and on every switch.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshMonth();

    Mode m_mode;
    QCalendarWidget* m_calendar;
    AppText* m_month;
    AppIconButton* m_previous;
    AppIconButton* m_next;
    AppText* m_choice;
    AppButton* m_cancel;
    AppButton* m_confirm;
    QDate m_start;
    QDate m_end;
    std::optional<RouteCloser<QDate>> m_dayCloser;
    std::optional<RouteCloser<DateRange>> m_rangeCloser;
};

// Asks for one day between `first` and `last`, starting on `shown` (kept within them); none when
// cancelled.
[[nodiscard]] QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, QDate first, QDate last, QDate shown,
                                                               DatePickerTexts texts);
// Asks for a range of days between `first` and `last`, starting from `chosen` (nothing chosen at
// first without it); none when cancelled.
[[nodiscard]] QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* context, QDate first, QDate last,
                                                                        DatePickerTexts texts,
                                                                        std::optional<DateRange> chosen = std::nullopt);

} // namespace tarvo::ui

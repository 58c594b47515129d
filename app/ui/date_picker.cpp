/*
 * Lets the user pick one day or a range of days from a calendar in a dialog. The two show
 * functions build a DatePickerDialog, give it the closer of its overlay route and await the
 * result. Clicks and Enter reach choose(), which updates m_start and m_end; refresh() then
 * rewrites the heading, the confirm button and the calendar's colours from that pair. confirm()
 * passes the pair, or its first day, to the closer that was set. Paging by the arrows updates the
 * month header through refreshMonth() and leaves the choice as it is.
 */
#include "ui/date_picker.h"

#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/overlay_route.h"
#include "ui/paint.h"

#include "core/local_dates.h"
#include "theme/theme_access.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QTextCharFormat>
#include <QVBoxLayout>


namespace tarvo::ui {

DatePickerDialog::DatePickerDialog(Mode mode, QDate first, QDate last, QDate shown, DatePickerTexts texts,
                                   QWidget* parent)
    : FormDialog(texts.title, parent), m_mode(mode)
{
    setObjectName(mode == Mode::day ? QStringLiteral("date-picker") : QStringLiteral("date-range-picker"));
    setPreferredWidth(380);
    m_choice = new AppText(QString(), textStyles().titleMedium, &theme::ColorTokens::foreground);
    m_choice->setObjectName(QStringLiteral("date-picker-choice"));
    body()->addWidget(m_choice);

    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("date-picker-calendar"));
    m_calendar->setLocale(languageLocale());
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    m_calendar->setDateRange(first, last);
    m_calendar->setMinimumHeight(260);
    // The month is stepped by the design system's own header, not the calendar's stock bar of tool
    // buttons, drop-down menu and spin box.
    m_calendar->setNavigationBarVisible(false);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // The month shown first holds `shown`, or today as the app counts it (not the calendar's own
    // idea of today), within the days offered.
    const QDate focus = shown.isValid() ? shown : localToday();
    // std::clamp needs ordered bounds, hence the check. With days offered up to 31 May, a `shown`
    // of 10 June selects 31 May.
    if (first.isValid() && last.isValid() && first <= last)
        m_calendar->setSelectedDate(std::clamp(focus, first, last));
    m_calendar->setAccessibleName(texts.title);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("date-picker-month"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 4, 0, 0);
    m_previous = new AppIconButton(QStringLiteral("chevron_left"));
    m_previous->setObjectName(QStringLiteral("date-picker-previous"));
    // The arrows take no focus, so the keyboard stays with the calendar after a click on them.
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_next = new AppIconButton(QStringLiteral("chevron_right"));
    m_next->setObjectName(QStringLiteral("date-picker-next"));
    m_next->setFocusPolicy(Qt::NoFocus);
    m_month = new AppText(QString(), textStyles().titleSmall, &theme::ColorTokens::foreground);
    m_month->setObjectName(QStringLiteral("date-picker-month-text"));
    m_month->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(m_previous);
    headerRow->addWidget(m_month, 1);
    headerRow->addWidget(m_next);
    body()->addWidget(header);
    body()->addWidget(m_calendar);
    connect(m_previous, &AppIconButton::clicked, m_calendar, &QCalendarWidget::showPreviousMonth);
    connect(m_next, &AppIconButton::clicked, m_calendar, &QCalendarWidget::showNextMonth);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this] { refreshMonth(); });

    m_cancel = addAction(texts.cancel, AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("date-picker-cancel"));
    m_confirm = addAction(texts.confirm, AppButtonVariant::primary);
    m_confirm->setObjectName(QStringLiteral("date-picker-confirm"));
    connect(m_cancel, &AppButton::clicked, this, [this] { dismissEnclosingRoute(this); });
    connect(m_confirm, &AppButton::clicked, this, &DatePickerDialog::confirm);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePickerDialog::choose);
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate& day) {
        choose(day);
        // Enter on a day takes it when one day is asked for.
        if (m_mode == Mode::day)
            confirm();
    });
    // A day dialog starts with a day already chosen and can be confirmed straight away; a range
    // dialog starts empty.
    if (m_mode == Mode::day)
        m_start = m_end = m_calendar->selectedDate();
    refresh();
    refreshMonth();
    setFocusProxy(m_calendar);
}

void DatePickerDialog::showEvent(QShowEvent* event)
{
    FormDialog::showEvent(event);
    // The constructor may have run before the dialog sat in a themed window, in which case
    // refresh() used the light colours.
    refresh();
}

void DatePickerDialog::changeEvent(QEvent* event)
{
    FormDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        refresh();
}

void DatePickerDialog::refreshMonth()
{
    const QLocale locale = languageLocale();
    // The first of the month stands for the page shown, so that whole months can be compared with
    // the day limits.
    const QDate month(m_calendar->yearShown(), m_calendar->monthShown(), 1);
    const auto name = [&locale](const QDate& day) {
        // Some languages inflect a month's name inside a date; the standalone form is the one for
        // a heading without a day.
        return locale.standaloneMonthName(day.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(day.year());
    };
    m_month->setText(name(month));
    const QDate before = month.addMonths(-1);
    const QDate after = month.addMonths(1);
    // With a minimum of 15 January, February's page can step back, as 1 February is later, but
    // January's page cannot.
    m_previous->setEnabled(month > m_calendar->minimumDate());
    m_previous->setTooltip(name(before));
    // The next page opens once its first day is offered: from January, a maximum of 1 February
    // allows the step and 31 January does not.
    m_next->setEnabled(after <= m_calendar->maximumDate());
    m_next->setTooltip(name(after));
}

std::optional<DateRange> DatePickerDialog::choice() const
{
    if (!m_start.isValid() || !m_end.isValid())
        return std::nullopt;
    return DateRange{m_start, m_end};
}

QString DatePickerDialog::choiceText() const
{
    return m_choice->text();
}

void DatePickerDialog::choose(const QDate& day)
{
    // A day outside the limits is ignored and leaves the earlier choice standing.
    if (!day.isValid() || day < m_calendar->minimumDate() || day > m_calendar->maximumDate())
        return;
    if (m_mode == Mode::day) {
        m_start = m_end = day;
    } else if (!m_start.isValid() || m_end.isValid() || day < m_start) {
        // A range starts over when it has no start yet, is already complete, or the day lies
        // before its start. After 5 to 9 May, choosing 12 May leaves 12 May as an open start.
        m_start = day;
        m_end = QDate();
    } else {
        // The start day itself is accepted here, giving a range of one day.
        m_end = day;
    }
    // Moves the calendar's own selection along, which matters when the call did not come from the
    // calendar.
    m_calendar->setSelectedDate(day);
    refresh();
}

void DatePickerDialog::setChoice(const DateRange& range)
{
    if (m_mode != Mode::range || !range.first.isValid() || !range.last.isValid() || range.last < range.first)
        return;
    const QDate first = std::clamp(range.first, m_calendar->minimumDate(), m_calendar->maximumDate());
    // Clamped from the new first day, so the order holds. With May offered, 20 April to 10 May
    // becomes 1 to 10 May, and 20 to 25 April shrinks to 1 May alone.
    const QDate last = std::clamp(range.last, first, m_calendar->maximumDate());
    m_start = first;
    m_end = last;
    m_calendar->setSelectedDate(last);
    refresh();
}

void DatePickerDialog::refresh()
{
    QStringList parts;
    if (m_start.isValid())
        parts.append(formatDate(m_start));
    // A range of one day is written once; a range still lacking its end gets an ellipsis in that
    // place.
    if (m_mode == Mode::range && m_end.isValid() && m_end != m_start)
        parts.append(formatDate(m_end));
    if (m_mode == Mode::range && m_start.isValid() && !m_end.isValid())
        parts.append(QStringLiteral("\u2026"));
    m_choice->setText(parts.join(QStringLiteral(" \u2013 ")));
    m_confirm->setEnabled(choice().has_value());

    // The days of the week in the theme's muted colour, weekends like any day (not the stock red);
    // the chosen days stand out in the theme's colours.
    const theme::ColorTokens& tokens = theme::findAppTheme(this) ? theme::appTokens(this) : theme::ColorTokens::light();
    QTextCharFormat weekday;
    weekday.setForeground(tokens.foreground);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        m_calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), weekday);
    QTextCharFormat heading;
    heading.setForeground(tokens.mutedForeground);
    heading.setBackground(tokens.card);
    m_calendar->setHeaderTextFormat(heading);
    // A null date clears the formats of all days, so the marks of the previous choice do not
    // linger. This has to come before the early return and the loop below.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    if (!m_start.isValid())
        return;
    QTextCharFormat inside;
    QColor band = tokens.primary;
    band.setAlphaF(0.18);
    inside.setBackground(band);
    inside.setForeground(tokens.foreground);
    QTextCharFormat end;
    end.setBackground(tokens.primary);
    end.setForeground(tokens.primaryForeground);
    // An open range marks just its first day. For 5 to 8 May, the 5th and 8th get the solid
    // colour, the 6th and 7th the pale band.
    const QDate last = m_end.isValid() ? m_end : m_start;
    for (QDate day = m_start; day <= last; day = day.addDays(1))
        m_calendar->setDateTextFormat(day, day == m_start || day == last ? end : inside);
}

void DatePickerDialog::confirm()
{
    // Enter and outside callers get here without the button, so its disabled state is not enough
    // to stop an incomplete choice.
    const std::optional<DateRange> chosen = choice();
    if (!chosen)
        return;
    if (m_dayCloser)
        m_dayCloser->close(chosen->first);
    if (m_rangeCloser)
        m_rangeCloser->close(*chosen);
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget* context, QDate first, QDate last, QDate shown,
                                                 DatePickerTexts texts)
{
    // Captured by value, so the builder holds its own limits and texts and does not depend on this
    // coroutine's frame.
    std::function<QWidget*(RouteCloser<QDate>)> build = [=](RouteCloser<QDate> close) {
        auto* dialog = new DatePickerDialog(DatePickerDialog::Mode::day, first, last, shown, texts);
        dialog->setDayCloser(std::move(close));
        return dialog;
    };
    auto showing = showOverlay<QDate>(context, std::move(build), FormDialog::overlayOptions(420, QStringLiteral("date-picker-route")));
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* context, QDate first, QDate last,
                                                          DatePickerTexts texts, std::optional<DateRange> chosen)
{
    std::function<QWidget*(RouteCloser<DateRange>)> build = [=](RouteCloser<DateRange> close) {
        auto* dialog = new DatePickerDialog(DatePickerDialog::Mode::range, first, last, QDate(), texts);
        if (chosen)
            dialog->setChoice(*chosen);
        dialog->setRangeCloser(std::move(close));
        return dialog;
    };
    auto showing = showOverlay<DateRange>(context, std::move(build),
                                          FormDialog::overlayOptions(420, QStringLiteral("date-range-picker-route")));
    co_return co_await std::move(showing);
}

} // namespace tarvo::ui

#include "moc_date_picker.cpp"

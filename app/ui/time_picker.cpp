/*
 * Lets the user type or step an hour and a minute in a dialog and hands the answer back through a
 * coroutine. showTimePicker() opens an overlay whose builder puts a TimeFields into an AppDialog,
 * then waits for that overlay to end. The confirm button and Enter share one handler, which reads
 * the fields afresh and closes the overlay only when both hold a valid number. Cancelling
 * dismisses the route, so the wait ends with no time.
 */
#include "ui/time_picker.h"

#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/overlay_host.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>

namespace tarvo::ui {

namespace {

AppField* numberField(const QString& label, int value, int top, const char* name)
{
    auto* field = new AppField(label);
    field->setObjectName(QString::fromLatin1(name));
    field->setKeyboardType(AppKeyboardType::number);
    // QIntValidator only rates 45 as intermediate for a top of 23, so it can still be typed;
    // valueOf() does the real range check. The line edit owns the validator.
    field->lineEdit()->setValidator(new QIntValidator(0, top, field->lineEdit()));
    field->lineEdit()->setMaxLength(2);
    field->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
    return field;
}

// Empty text fails toInt() and so gives nothing, just like a number above `top`.
std::optional<int> valueOf(const AppField* field, int top)
{
    bool ok = false;
    const int value = field->text().toInt(&ok);
    if (!ok || value < 0 || value > top)
        return std::nullopt;
    return value;
}

} // namespace

TimeFields::TimeFields(QTime initial, const QString& hourLabel, const QString& minuteLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("time-fields"));
    // An invalid initial time opens the fields at 00:00.
    const QTime start = initial.isValid() ? initial : QTime(0, 0);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_hour = numberField(hourLabel, start.hour(), 23, "time-hour");
    m_minute = numberField(minuteLabel, start.minute(), 59, "time-minute");
    m_hour->setAutofocus(true);
    row->addWidget(m_hour, 1);
    row->addWidget(m_minute, 1);
    // Connected after numberField() has filled in the text, so the starting values do not emit
    // changed(). The filter sits on the line edits because they receive the keys.
    for (AppField* field : {m_hour, m_minute}) {
        field->lineEdit()->installEventFilter(this);
        connect(field, &AppField::textChanged, this, &TimeFields::changed);
        connect(field, &AppField::submitted, this, &TimeFields::submitted);
    }
}

std::optional<QTime> TimeFields::time() const
{
    const std::optional<int> hour = valueOf(m_hour, 23);
    const std::optional<int> minute = valueOf(m_minute, 59);
    if (!hour || !minute)
        return std::nullopt;
    return QTime(*hour, *minute);
}

bool TimeFields::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const bool hour = watched == m_hour->lineEdit();
            AppField* field = hour ? m_hour : m_minute;
            const int period = hour ? 24 : 60;
            const int step = key == Qt::Key_Up ? 1 : -1;
            // Adding the period keeps the sum from going below zero, where % would give a negative
            // result: Down at hour 0 gives (0 - 1 + 24) % 24 = 23, and Up at 23 gives 48 % 24 = 0.
            // An empty or out-of-range field counts as 0, so Up makes it 01.
            const int value = (valueOf(field, period - 1).value_or(0) + step + period) % period;
            field->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
            // The key is used up here and does not reach the line edit.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QTime>> showTimePicker(QWidget* context, QTime initial, TimePickerTexts texts)
{
    OverlayOptions options;
    options.placement = OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = AppDialog::kMaxWidth;
    options.objectName = QStringLiteral("time-picker-route");
    // The builder may capture by reference because the parameters live in the coroutine's frame
    // until it ends.
    auto showing = showOverlay<QTime>(
        context,
        [&](RouteCloser<QTime> closer) {
            auto* dialog = new AppDialog(texts.help, QString(), texts.confirm, texts.cancel);
            dialog->setObjectName(QStringLiteral("time-picker"));
            auto* fields = new TimeFields(initial, texts.hour, texts.minute);
            dialog->setContent(fields);
            AppButton* confirmButton = dialog->confirmButton();
            QObject::connect(fields, &TimeFields::changed, dialog,
                             [fields, confirmButton] { confirmButton->setEnabled(fields->time().has_value()); });
            auto confirm = [closer, fields] {
                if (const std::optional<QTime> time = fields->time())
                    closer(*time);
            };
            QObject::connect(dialog, &AppDialog::confirmed, dialog, confirm);
            QObject::connect(fields, &TimeFields::submitted, dialog, confirm);
            // The closer only carries a time, so cancelling finds the route around the dialog and
            // dismisses that instead.
            QObject::connect(dialog, &AppDialog::cancelled, dialog, [dialog] {
                if (OverlayRoute* route = OverlayRoute::enclosing(dialog))
                    route->dismiss();
            });
            return dialog;
        },
        options);
    co_return co_await std::move(showing);
}

} // namespace tarvo::ui

#include "moc_time_picker.cpp"

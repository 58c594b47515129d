/*
 * Builds the page that lists the staff and lets their kiosk PINs be set or cleared. The read gets
 * the staff first and the PIN holders second, and the result becomes rows whose menus call back
 * into the page with an action id. The page then starts a coroutine that nobody awaits, which asks
 * for a PIN if one is needed and sends a signed command. Such a coroutine holds the page through a
 * QPointer, because the page can be destroyed while it waits. No code here edits the rows after a
 * command: new content comes through the watched view, which is given the backend's changes.
 */
#include "attendance/screens/kiosk_pins_page.h"

#include "attendance/attendance_strings.h"
#include "attendance/screens/person_feature.h"
#include "core/async.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/watched.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarvo::attendance {

// The PIN stays text from here to the command, so leading zeros count: "0123" passes, while "123"
// is too short and "1234567" too long.
bool validKioskPin(const QString& pin)
{
    // Static, so the pattern is built on the first call and reused by the check on each text
    // change.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4,6}$"));
    return pattern.match(pin).hasMatch();
}

namespace {

using Roster = KioskPinsPage::Roster;


// Sends one command through guardAction and drops its result. Everything is taken by value because
// the callers do not wait: a reference could dangle once the coroutine suspends.
[[nodiscard]] QCoro::Task<void> say(QPointer<QWidget> context, std::shared_ptr<AttendanceBackend> backend, QString name, Json args)
{
    // The action owns copies of the backend, name and arguments, so it stays valid wherever
    // guardAction keeps it.
    std::function<QCoro::Task<void>()> action = [backend, name, args] { return sendCommand(backend, name, args); };
    auto guarding = guardAction(std::move(context), std::move(action));
    co_await std::move(guarding);
}

// Asks for the PIN, then sends it for this person. The command goes out only if a PIN came back
// and the page still exists.
[[nodiscard]] QCoro::Task<void> setPin(QPointer<QWidget> page, std::shared_ptr<AttendanceBackend> backend, StaffMember person)
{
    auto asking = showPinDialog(page, person.name);
    const std::optional<QString> pin = co_await std::move(asking);
    // Two separate cases end here: the dialog was cancelled, or the page was destroyed while the
    // dialog was open and the QPointer became null.
    if (!pin || !page)
        co_return;
    auto saying = say(page, backend, calls::setKioskPin, Json{{"person", person.id}, {"pin", *pin}});
    co_await std::move(saying);
}

// Fills the column from one reading of the roster; the order of people is kept as read.
void fillRoster(KioskPinsPage* page, QVBoxLayout* column, QWidget* rows, const Roster& roster)
{
    column->addWidget(person_ui::emptyListLine(tAttendance(QStringLiteral("pins.intro")), QStringLiteral("pins-intro")));
    for (const StaffMember& person : roster.people) {
        const bool hasPin = roster.withPin.contains(person.id);
        const RowLines lines = pinLines(person, roster.branches, hasPin);
        auto* tile = new ui::ListTile(lines.icon, lines.title, lines.subtitle, rows);
        tile->setObjectName(QStringLiteral("pin-row"));
        // A person without a branch has no till to punch on, so the row is shown disabled and gets
        // no menu.
        if (!person.branch) {
            tile->setEnabled(false);
        } else {
            QList<ui::RowMenuItem> items{{QStringLiteral("set"), tAttendance(QStringLiteral("pins.set")), QStringLiteral("password")}};
            // Clearing is offered only to someone who has a PIN; the ids "set" and "clear" must
            // match those compared in choose.
            if (hasPin)
                items.append({QStringLiteral("clear"), tAttendance(QStringLiteral("pins.clear")), QStringLiteral("delete"), true});
            auto* menu = new ui::RowMenuButton(items, tAttendance(QStringLiteral("week.more")), tile);
            menu->setObjectName(QStringLiteral("pin-menu"));
            // The person is captured by copy, since the roster reference need not outlive this
            // call. With the page as context object, the connection ends when the page is
            // destroyed.
            QObject::connect(menu, &ui::RowMenuButton::chosen, page, [page, person](const QString& action) { page->choose(person, action); });
            tile->setTrailing(menu);
        }
        column->addWidget(tile);
    }
}

} // namespace

// The second call starts only after the first has been answered, so an exception from either one
// leaves no half-filled roster.
QCoro::Task<Roster> KioskPinsPage::read(std::shared_ptr<AttendanceBackend> backend)
{
    auto listing = backend->call(calls::peopleList, Json::object());
    const Json answer = co_await std::move(listing);
    const StaffDirectory directory = StaffDirectory::fromJson(answer);
    Roster roster{directory.branches, directory.staff(), {}};
    auto asking = backend->call(calls::kioskRoster, Json::object());
    const Json withPin = co_await std::move(asking);
    // Collecting ids in a set gives fillRoster a quick lookup per person, and a repeated holder
    // has no effect.
    for (const PinHolder& holder : readRecords<PinHolder>(withPin, "attendance.kioskRoster"))
        roster.withPin.insert(holder.person);
    co_return roster;
}

KioskPinsPage::KioskPinsPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("pins-page"), tAttendance(QStringLiteral("pins.title")), true, parent),
      m_backend(scope.readShared(attendanceBackendProvider))
{
    // The loader captures this local copy instead of the page, so a read in progress keeps the
    // backend alive by itself.
    std::shared_ptr<AttendanceBackend> backend = m_backend;
    auto* view = new ui::Watched<Roster>(
        person_ui::headPolicy(attendanceFailures), [backend] { return read(backend); }, backend->changes(),
        [this](ui::Watched<Roster>::Reload) {
            return new ColumnContent<Roster>(
                QStringLiteral("pins-content"),
                [this](QVBoxLayout* column, QWidget* rows, const Roster& roster) { fillRoster(this, column, rows, roster); }, this);
        }, this);
    view->setObjectName(QStringLiteral("pins-view"));
    setBody(view);
}

// An action id other than the two below is ignored.
void KioskPinsPage::choose(const StaffMember& person, const QString& action)
{
    if (action == QLatin1String("set"))
        fireAndForget(setPin(QPointer<QWidget>(this), m_backend, person), QStringLiteral("set a kiosk PIN"));
    else if (action == QLatin1String("clear"))
        fireAndForget(say(QPointer<QWidget>(this), m_backend, calls::clearKioskPin, Json{{"person", person.id}}),
                      QStringLiteral("delete a kiosk PIN"));
}

PinDialog::PinDialog(const QString& name, QWidget* parent) : ui::FormDialog(tAttendance(QStringLiteral("pins.dialogTitle"), {name}), parent)
{
    setObjectName(QStringLiteral("pin-dialog"));
    setPreferredWidth(360);
    m_pin = new ui::AppField(tAttendance(QStringLiteral("pins.pin")));
    m_pin->setObjectName(QStringLiteral("pin-field"));
    m_pin->setKeyboardType(ui::AppKeyboardType::number);
    // Matches the upper bound in validKioskPin; the lower bound of four and the digits are checked
    // only there.
    m_pin->setMaxLength(6);
    m_pin->setAutofocus(true);
    m_pin->setHelperText(tAttendance(QStringLiteral("pins.help")));
    body()->addWidget(m_pin);
    auto* cancel = addAction(tAttendance(QStringLiteral("pins.cancel")), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("pin-cancel"));
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        // The closer is empty until setCloser has run, so a press before that does nothing.
        if (m_closer)
            m_closer->dismiss();
    });
    m_save = addAction(tAttendance(QStringLiteral("pins.save")), ui::AppButtonVariant::primary);
    m_save->setObjectName(QStringLiteral("pin-save"));
    // The field starts empty, which is not a valid PIN; textChanged enables the button later.
    m_save->setEnabled(false);
    // Save, or Enter in the field, takes a valid PIN; Enter on anything else does nothing.
    const auto take = [this] {
        if (m_closer && validKioskPin(m_pin->text()))
            m_closer->close(m_pin->text());
    };
    connect(m_save, &ui::AppButton::clicked, this, take);
    connect(m_pin, &ui::AppField::submitted, this, take);
    connect(m_pin, &ui::AppField::textChanged, this, [this](const QString& text) { m_save->setEnabled(validKioskPin(text)); });
}

// Gives nothing both when there is no widget left to show over and when the dialog is dismissed,
// so callers need only one test.
QCoro::Task<std::optional<QString>> showPinDialog(QPointer<QWidget> context, QString name)
{
    // Tested before the dialog is created, because the dialog has no parent until the overlay
    // takes it.
    if (!context)
        co_return std::nullopt;
    auto* dialog = new PinDialog(name);
    std::function<QWidget*(ui::RouteCloser<QString>)> build = [dialog](ui::RouteCloser<QString> closer) {
        // The dialog must have its closer before it is shown, or Save and Cancel would have no way
        // to end the route.
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<QString>(context, std::move(build), ui::FormDialog::overlayOptions(400, QStringLiteral("pin-route")));
    std::optional<QString> pin = co_await std::move(showing);
    co_return pin;
}

} // namespace tarvo::attendance

#include "moc_kiosk_pins_page.cpp"

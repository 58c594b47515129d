/*
 * Builds the page of work locations and attendance policy, with the dialogs that change them. One
 * read supplies the places, branches and policy; the rows carry copies of these into the edit form
 * or the hours dialog. Each change goes to the backend as a command run by guardAction, and the
 * page shows it only after the watched view reads again. The work runs in coroutines that nobody
 * awaits, so widgets are held by QPointer and tested again after a wait. A dialog reports its end
 * through a closer, which must be set before the dialog is used.
 */
#include "attendance/screens/locations_page.h"

#include "attendance/attendance_log.h"
#include "attendance/attendance_strings.h"
#include "attendance/screens/person_feature.h"
#include "core/async.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_select.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/scroll_column.h"
#include "ui/switch_row.h"
#include "ui/watched.h"

#include <QRegularExpression>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo::attendance {

namespace {


// The comma is what parsedPoint splits on, so text put into the form's point field here must read
// back as two pieces, latitude first.
QString pointText(qint64 latE6, qint64 lngE6)
{
    return degreesText(latE6) + QStringLiteral(", ") + degreesText(lngE6);
}



// Runs a command for callers that do not need to know whether it succeeded; runSave calls
// guardAction itself because it does. The by-value parameters keep the arguments alive across the
// wait.
[[nodiscard]] QCoro::Task<void> guarded(QPointer<QWidget> context, std::shared_ptr<AttendanceBackend> backend, QString name, Json args)
{
    std::function<QCoro::Task<void>()> action = [backend, name, args] { return sendCommand(backend, name, args); };
    auto guarding = guardAction(std::move(context), std::move(action));
    co_await std::move(guarding);
}

// Serves both adding and editing: an empty location means a new one. The form's result is not
// used, since the list is refreshed by the backend's changes.
[[nodiscard]] QCoro::Task<void> openForm(QPointer<QWidget> context, std::optional<WorkLocation> location, Branches branches,
                                         AttendanceBindings bindings)
{
    // The form has no parent when created, so the context is tested first; otherwise nothing would
    // take ownership of it.
    if (!context)
        co_return;
    auto* form = new LocationForm(std::move(location), std::move(branches), std::move(bindings));
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        // The form's Save and Cancel depend on this closer, so it is handed over before the widget
        // goes to the overlay.
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), ui::FormDialog::overlayOptions(480, QStringLiteral("location-route")));
    co_await std::move(showing);
}

// The add button has no loaded data at hand, unlike a row, so the places are read again just to
// give the form its branches. An exception from that read ends the task before a form opens.
[[nodiscard]] QCoro::Task<void> addAfterReading(QPointer<LocationsPage> page, AttendanceBindings bindings)
{
    auto reading = LocationsPage::readPlaces(bindings.backend);
    const Places places = co_await std::move(reading);
    // The page may have been closed during the read, and then there is nothing to open the form
    // over.
    if (!page)
        co_return;
    auto opening = openForm(QPointer<QWidget>(page.data()), std::nullopt, places.branches, bindings);
    co_await std::move(opening);
}

// The policy is a by-value copy, which is changed after the dialog closes and sent whole.
[[nodiscard]] QCoro::Task<void> changeLimitNow(QPointer<LocationsPage> page, std::shared_ptr<AttendanceBackend> backend,
                                               AttendancePolicy policy)
{
    if (!page)
        co_return;
    auto* dialog = new HoursDialog(policy.offlineLimitHours);
    std::function<QWidget*(ui::RouteCloser<std::optional<qint64>>)> build = [dialog](ui::RouteCloser<std::optional<qint64>> closer) {
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<std::optional<qint64>>(page, std::move(build),
                                                          ui::FormDialog::overlayOptions(400, QStringLiteral("hours-route")));
    // The two levels differ: an empty outer optional means the dialog was dismissed, an empty
    // inner one means it was saved with text that is no whole number. For an entered 48 both are
    // filled.
    const std::optional<std::optional<qint64>> hours = co_await std::move(showing);
    // Nothing is sent when the page is gone, the dialog was dismissed or the number could not be
    // read.
    if (!page || !hours || !*hours)
        co_return;
    // Only the limit is replaced; the other policy values go back as they were when the page
    // loaded them.
    policy.offlineLimitHours = **hours;
    auto saving = guarded(QPointer<QWidget>(page.data()), backend, calls::savePolicy, Json{{"policy", policy.toJson()}});
    co_await std::move(saving);
}

// Fills the column from one reading: the places, or a line saying there are none, then the two
// policy settings, which are shown in either case.
void fillPlaces(LocationsPage* page, QVBoxLayout* column, QWidget* rows, const Places& places)
{
    if (places.locations.isEmpty())
        column->addWidget(person_ui::emptyListLine(tAttendance(QStringLiteral("places.empty")), QStringLiteral("places-empty")));
    for (const WorkLocation& l : places.locations) {
        const RowLines lines = placeLines(l, places.branches);
        auto* tile = new ui::ListTile(lines.icon, lines.title, lines.subtitle, rows);
        tile->setObjectName(QStringLiteral("place-row"));
        // A place that is not in use stays in the list but is disabled and gets no click handler,
        // so its form cannot be opened from here.
        tile->setEnabled(l.active);
        tile->setTappable(l.active);
        if (l.active) {
            // Copied for the click handler, which runs long after the reference to the loaded
            // places may have ended.
            const Branches branches = places.branches;
            QObject::connect(tile, &ui::ListTile::clicked, page, [page, l, branches] { page->edit(l, branches); });
        }
        column->addWidget(tile);
    }
    column->addWidget(person_ui::listRule());
    auto* limit = new ui::ListTile(QStringLiteral("schedule_send"), tAttendance(QStringLiteral("places.limit")),
                                   tAttendance(QStringLiteral("places.limitHours"), {QString::number(places.policy.offlineLimitHours)}), rows);
    limit->setObjectName(QStringLiteral("places-limit"));
    auto* change = new ui::AppButton(tAttendance(QStringLiteral("places.change")), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
    change->setObjectName(QStringLiteral("places-change-limit"));
    // Both policy handlers capture this copy, so a press sends values based on what the rows show.
    const AttendancePolicy policy = places.policy;
    QObject::connect(change, &ui::AppButton::clicked, page, [page, policy] { page->changeLimit(policy); });
    limit->setTrailing(change);
    column->addWidget(limit);
    auto* require = new ui::SwitchRow(tAttendance(QStringLiteral("places.requireLocation")), QString(), policy.requireLocation, rows);
    require->setObjectName(QStringLiteral("places-require-location"));
    // The handler gets the new state as an argument, so putting the switch back does not lose what
    // was asked for.
    QObject::connect(require, &ui::SwitchRow::toggled, page, [page, policy, require](bool on) {
        // The switch shows the loaded value until the head's change notice reloads the page.
        require->setChecked(policy.requireLocation);
        page->setRequireLocation(policy, on);
    });
    column->addWidget(require);
}

} // namespace

// Reads "latitude, longitude" with a dot as the decimal sign. "12.5, 40.25" splits into two pieces
// and is read as 12.5 and 40.25; "12,5, 40,25" splits into four and is refused, as is a single
// number.
std::optional<std::pair<qint64, qint64>> parsedPoint(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(','));
    if (pieces.size() != 2)
        return std::nullopt;
    std::optional<qint64> values[2];
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const double value = pieces[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        // The conversion can refuse a value too, and one refused half discards the whole point.
        values[i] = microDegrees(value);
        if (!values[i])
            return std::nullopt;
    }
    return std::pair{*values[0], *values[1]};
}

// Static and free of the page, so that both the watched view and addAfterReading can use it even
// if the page goes away meanwhile.
QCoro::Task<Places> LocationsPage::readPlaces(std::shared_ptr<AttendanceBackend> backend)
{
    auto asking = backend->call(calls::locations, Json::object());
    const Json answer = co_await std::move(asking);
    co_return WorkPlaces::fromJson(answer);
}

LocationsPage::LocationsPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("locations-page"), tAttendance(QStringLiteral("places.title")), true, parent),
      m_bindings(AttendanceBindings::of(scope))
{
    // The loader holds the backend, not the page, so it does not depend on the page's lifetime.
    std::shared_ptr<AttendanceBackend> backend = m_bindings.backend;
    auto* view = new ui::Watched<Places>(
        person_ui::headPolicy(attendanceFailures), [backend] { return readPlaces(backend); }, backend->changes(),
        [this](ui::Watched<Places>::Reload) {
            // The extra gap passed at the end leaves room below the last row for the floating
            // button.
            return new ColumnContent<Places>(
                QStringLiteral("places-content"),
                [this](QVBoxLayout* column, QWidget* rows, const Places& places) { fillPlaces(this, column, rows, places); }, this,
                person_ui::kFloatingButtonGap);
        }, this);
    view->setObjectName(QStringLiteral("places-view"));
    setBody(view);
    auto* fab = new ui::ExtendedFab(QStringLiteral("add_location"), tAttendance(QStringLiteral("places.add")), this);
    fab->setObjectName(QStringLiteral("places-add"));
    setFloatingButton(fab);
    connect(fab, &ui::ExtendedFab::clicked, this, &LocationsPage::add);
}

// The form gets copies of the location and branches, so a reload of the list while it is open does
// not change what is being edited.
void LocationsPage::edit(const WorkLocation& location, const Branches& branches)
{
    fireAndForget(openForm(QPointer<QWidget>(this), location, branches, m_bindings), QStringLiteral("edit a work location"));
}

void LocationsPage::add()
{
    fireAndForget(addAfterReading(QPointer<LocationsPage>(this), m_bindings), QStringLiteral("add a work location"));
}

void LocationsPage::changeLimit(const AttendancePolicy& policy)
{
    fireAndForget(changeLimitNow(QPointer<LocationsPage>(this), m_bindings.backend, policy), QStringLiteral("change the limit"));
}

// Works on a copy because the caller's policy is the loaded one; the command carries the full
// policy, including the unchanged offline limit.
void LocationsPage::setRequireLocation(const AttendancePolicy& policy, bool required)
{
    AttendancePolicy changed = policy;
    changed.requireLocation = required;
    fireAndForget(guarded(QPointer<QWidget>(this), m_bindings.backend, calls::savePolicy, Json{{"policy", changed.toJson()}}),
                  QStringLiteral("save the policy"));
}

// ---- LocationForm ------------------------------------------------------------------------------

LocationForm::LocationForm(std::optional<WorkLocation> location, Branches branches, AttendanceBindings bindings, QWidget* parent)
    : ui::FormDialog(tAttendance(location ? QStringLiteral("places.edit") : QStringLiteral("places.add")), parent),
      m_location(std::move(location)), m_branches(std::move(branches)), m_bindings(std::move(bindings))
{
    setObjectName(QStringLiteral("location-form"));
    setPreferredWidth(460);
    // A new location starts with no branch and in use; an existing one starts from its own values.
    m_branch = m_location ? m_location->branch : std::nullopt;
    m_active = m_location ? m_location->active : true;

    m_name = new ui::AppField(tAttendance(QStringLiteral("places.name")));
    m_name->setObjectName(QStringLiteral("location-name"));
    // The text is set before textChanged is connected. refresh reads the point field and the Save
    // button, which do not exist yet at this stage.
    m_name->setText(m_location ? m_location->name : QString());
    connect(m_name, &ui::AppField::textChanged, this, &LocationForm::refresh);
    body()->addWidget(m_name);

    m_point = new ui::AppField(tAttendance(QStringLiteral("places.point")));
    m_point->setObjectName(QStringLiteral("location-point"));
    m_point->setText(m_location ? pointText(m_location->latE6, m_location->lngE6) : QString());
    connect(m_point, &ui::AppField::textChanged, this, &LocationForm::refresh);
    m_point->setHelperText(tAttendance(QStringLiteral("places.pointHelp")));
    body()->addWidget(m_point);

    // The button is made only if a position source was bound; without one the point can only be
    // typed.
    if (m_bindings.position) {
        m_locate = new ui::AppButton(tAttendance(QStringLiteral("places.usePhone")), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
        m_locate->setObjectName(QStringLiteral("location-use-phone"));
        m_locate->setLeadingIcon(QStringLiteral("my_location"));
        connect(m_locate, &ui::AppButton::clicked, this, &LocationForm::usePhoneLocation);
        body()->addWidget(m_locate, 0, Qt::AlignLeft);
    }

    m_radius = new ui::AppField(tAttendance(QStringLiteral("places.radiusLabel")) + QStringLiteral(" (")
                                + tAttendance(QStringLiteral("places.metres")) + QLatin1Char(')'));
    m_radius->setObjectName(QStringLiteral("location-radius"));
    m_radius->setKeyboardType(ui::AppKeyboardType::number);
    // A new location is offered 100 metres, the same value that arguments falls back to when the
    // radius cannot be read.
    m_radius->setText(QString::number(m_location ? m_location->radiusM : 100));

    m_branchSelect = new ui::AppSelect<std::optional<QString>>(
        tAttendance(QStringLiteral("places.branch")), QString(),
        [this](const std::optional<QString>& id) { return placeBranchName(m_branches, id); });
    m_branchSelect->setObjectName(QStringLiteral("location-branch"));
    // The first option is the empty id, so a location can be left without a branch; the known
    // branches follow.
    std::vector<std::optional<QString>> options{std::nullopt};
    for (const auto& [id, name] : m_branches)
        options.push_back(id);
    m_branchSelect->setOptions(options);
    // The outer optional is always filled here, so "no branch" is shown as a chosen option and not
    // as a select without a value.
    m_branchSelect->setValue(std::optional<std::optional<QString>>(m_branch));
    m_branchSelect->setOnChanged([this](const std::optional<QString>& id) { m_branch = id; });
    // The radius and the branch side by side, so that the form fits a low window whole.
    auto* pair = new QWidget;
    auto* pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(12);
    pairRow->addWidget(m_radius, 2);
    pairRow->addWidget(m_branchSelect, 3);
    body()->addWidget(pair);

    // Only an existing location can be taken out of use; for a new one m_active keeps its starting
    // value of true.
    if (m_location) {
        m_inUse = new ui::SwitchRow(tAttendance(QStringLiteral("places.inUse")), QString(), m_active);
        m_inUse->setObjectName(QStringLiteral("location-in-use"));
        connect(m_inUse, &ui::SwitchRow::toggled, this, [this](bool on) { m_active = on; });
        body()->addWidget(m_inUse);
    }

    auto* cancel = addAction(tAttendance(QStringLiteral("places.cancel")), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("location-cancel"));
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    m_save = addAction(tAttendance(QStringLiteral("places.save")), ui::AppButtonVariant::primary);
    m_save->setObjectName(QStringLiteral("location-save"));
    connect(m_save, &ui::AppButton::clicked, this, &LocationForm::save);
    // Sets the first state of Save, now that all the widgets it depends on exist: disabled for a
    // new location, whose name and point are empty.
    refresh();
}

// Applies the same two tests as arguments, so an enabled Save has something to send. Keep them in
// step: if only arguments became stricter, a press would do nothing.
void LocationForm::refresh()
{
    m_save->setEnabled(!m_name->text().trimmed().isEmpty() && parsedPoint(m_point->text()).has_value());
}

// Turns the fields into command arguments, or gives nothing if the name is blank or the point
// cannot be read.
std::optional<Json> LocationForm::arguments() const
{
    const auto point = parsedPoint(m_point->text());
    if (m_name->text().trimmed().isEmpty() || !point)
        return std::nullopt;
    // A new location has an empty id. An unreadable radius does not block saving but becomes 100.
    const WorkLocation typed{m_location ? m_location->id : QString(), m_name->text(), point->first, point->second,
                             wholeNumber(m_radius->text()).value_or(100), m_branch, m_active};
    // The second argument is true when the form was opened without a location, that is, for
    // adding.
    return saveLocationArgs(typed, !m_location);
}

void LocationForm::save()
{
    const std::optional<Json> args = arguments();
    // Checked again here, so that a call to save does not rely on the button's state.
    if (!args)
        return;
    fireAndForget(runSave(QPointer<LocationForm>(this), m_bindings.backend, *args), QStringLiteral("save a work location"));
}

// Static, with the form behind a QPointer, because the form can be cancelled while the command is
// still running. The backend and arguments are held by the coroutine itself.
QCoro::Task<void> LocationForm::runSave(QPointer<LocationForm> self, std::shared_ptr<AttendanceBackend> backend, Json args)
{
    std::function<QCoro::Task<void>()> action = [backend, args] { return sendCommand(backend, calls::saveLocation, args); };
    auto guarding = guardAction(QPointer<QWidget>(self.data()), std::move(action));
    const bool saved = co_await std::move(guarding);
    // The form closes only after success, so a failed save leaves the typed values in place for
    // another try.
    if (saved && self && self->m_closer)
        self->m_closer->close(true);
}

void LocationForm::usePhoneLocation()
{
    // runLocate disables the button for the length of a read, so this test also stops a second
    // read from starting beside the first.
    if (!m_locate || !m_locate->isEnabled())
        return;
    fireAndForget(runLocate(QPointer<LocationForm>(this), m_bindings.position), QStringLiteral("read the phone's location"));
}

// Reads one position and puts it in the point field. It uses m_locate without a test, so it must
// be started through usePhoneLocation, which checks the button first.
QCoro::Task<void> LocationForm::runLocate(QPointer<LocationForm> self, PositionSourceRef source)
{
    if (!source || !self)
        co_return;
    // Reading a position can take a while (up to the source's own limit): the button says it is
    // looking, and the form says when it found nothing, so the press is never met with silence.
    self->m_locate->setEnabled(false);
    self->m_locate->setLoading(true);
    self->m_locate->setLabel(tAttendance(QStringLiteral("places.locating")));
    // Restores the normal help, which an earlier attempt may have replaced with the message that
    // no position was found.
    self->m_point->setHelperText(tAttendance(QStringLiteral("places.pointHelp")));
    std::optional<PositionFix> fix;
    try {
        auto reading = source->current();
        fix = co_await std::move(reading);
    } catch (const std::exception& e) {
        qCInfo(lcAttendance) << "No position for a work location:" << e.what();
        // An exception and an empty answer are treated alike from here on: both leave the field's
        // text as it was and show the message below.
        fix.reset();
    }
    // The form may have been closed during the read; touching its widgets then would be use after
    // destruction.
    if (!self)
        co_return;
    // The button is restored before the result is looked at, so it can be pressed again whether or
    // not a position was found.
    self->m_locate->setLoading(false);
    self->m_locate->setEnabled(true);
    self->m_locate->setLabel(tAttendance(QStringLiteral("places.usePhone")));
    if (fix)
        self->m_point->setText(pointText(fix->latE6, fix->lngE6));
    else
        self->m_point->setHelperText(tAttendance(QStringLiteral("places.noFix")));
}

// ---- HoursDialog -------------------------------------------------------------------------------

HoursDialog::HoursDialog(qint64 hours, QWidget* parent) : ui::FormDialog(tAttendance(QStringLiteral("places.limit")), parent)
{
    setObjectName(QStringLiteral("hours-dialog"));
    setPreferredWidth(360);
    m_hours = new ui::AppField(tAttendance(QStringLiteral("places.limit")) + QStringLiteral(" (") + tAttendance(QStringLiteral("places.hours"))
                               + QLatin1Char(')'));
    m_hours->setObjectName(QStringLiteral("hours-field"));
    m_hours->setKeyboardType(ui::AppKeyboardType::number);
    m_hours->setText(QString::number(hours));
    m_hours->setAutofocus(true);
    // Enter and the Save button share one handler, so both end the dialog in the same way.
    connect(m_hours, &ui::AppField::submitted, this, &HoursDialog::save);
    body()->addWidget(m_hours);
    auto* cancel = addAction(tAttendance(QStringLiteral("places.cancel")), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("hours-cancel"));
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    auto* save = addAction(tAttendance(QStringLiteral("places.save")), ui::AppButtonVariant::primary);
    save->setObjectName(QStringLiteral("hours-save"));
    connect(save, &ui::AppButton::clicked, this, &HoursDialog::save);
}

// Closes the dialog even if the text is no whole number: the result is then a filled outer
// optional around an empty one, which changeLimitNow drops without sending. Cancel gives no result
// at all, with the same effect.
void HoursDialog::save()
{
    if (m_closer)
        m_closer->close(wholeNumber(m_hours->text()));
}

} // namespace tarvo::attendance

#include "moc_locations_page.cpp"

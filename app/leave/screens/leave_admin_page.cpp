/*
 * Builds the three-tab page for managing leave and the two dialogs it opens. Each tab is a watched
 * view that reads through the shared backend and hands the answer to a content widget, which turns
 * it into keyed rows. A tap on a row comes back as its key, which the content maps to a signal,
 * and the page answers by starting a coroutine that asks for input or sends a command. These
 * coroutines can outlive the widget that started them, so they hold it by QPointer and check it
 * after a wait before using it again. Views are given the backend's changes(), and no save path
 * here refreshes them itself.
 */
#include "leave/screens/leave_admin_page.h"
#include "leave/leave_log.h"
#include "leave/screens/person_feature.h"

#include "leave/leave_reads.h"
#include "leave/leave_strings.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/date_picker.h"
#include "ui/guard.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/section_navigator.h"
#include "ui/switch_row.h"
#include "ui/tile_list_view.h"

#include "core/local_dates.h"
#include "core/async.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo::leave {

namespace {

const QString kAdminDot = QStringLiteral(" \u00B7 ");
const QString kEmpty = QStringLiteral("empty");
const QString kAdd = QStringLiteral("add");
// The prefixes keep record keys apart from the fixed ones in the same list: a type whose id is
// "add" gets the key "type:add" and is not mistaken for the add row.
const QString kType = QStringLiteral("type:");
const QString kHolidayKey = QStringLiteral("holiday:");

// Runs one command under the page's failure policy and returns the guard's verdict, which callers
// use to decide whether to go on. The parameters are taken by value because they must live in the
// coroutine's frame while it is suspended; a reference to a caller's temporary would dangle.
QCoro::Task<bool> sendGuarded(QPointer<QWidget> context, std::shared_ptr<LeaveBackend> backend, QString name, Json args)
{
    // The action captures copies and passes them on without moving, so it depends on nothing in
    // the caller's scope and its arguments are still whole if it is called again.
    std::function<QCoro::Task<void>()> action = [backend, name, args] { return sendCommand(backend, name, args); };
    auto guarding = ui::guard(std::move(context), std::move(action), person_ui::headPolicy(leaveFailures));
    co_return co_await std::move(guarding);
}

// Drops the verdict of sendGuarded for callers with nothing to do afterwards, which gives them the
// Task<void> they hand to fireAndForget.
QCoro::Task<void> sendFromPage(QPointer<QWidget> context, std::shared_ptr<LeaveBackend> backend, QString name, Json args)
{
    auto sending = sendGuarded(std::move(context), std::move(backend), std::move(name), std::move(args));
    co_await std::move(sending);
}

} // namespace

LeaveRequestsContent::LeaveRequestsContent(QWidget* parent) : ui::WatchedContent<EveryonesLeave>(parent)
{
    setObjectName(QStringLiteral("leave-admin-requests"));
    m_list = person_ui::recordList(this, QStringLiteral("leave-admin-requests-list"));
}

// Rebuilds the whole row list from each answer. The request's own key identifies its row, with no
// prefix, since the only other row possible here is the note for an empty list.
void LeaveRequestsContent::showValue(const EveryonesLeave& value)
{
    QList<ui::KeyedRow> rows;
    // The extra place is for the note: no requests still make one row.
    rows.reserve(value.requests.size() + 1);
    if (value.requests.isEmpty())
        rows.append(ui::noteRow(kEmpty, tLeave(QStringLiteral("admin.none"))));
    for (const LeaveRequest& request : value.requests) {
        const RequestLines lines = everyoneRequestLines(value.types, request);
        ui::KeyedRow row = ui::tileRow(request.key(), lines.title, lines.details);
        row.data.insert(ui::TileIconRole, QStringLiteral("event_note"));
        rows.append(row);
    }
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> LeaveRequestsContent::rows() const
{
    return m_list->tiles();
}

bool LeaveRequestsContent::showsEmptyLine() const
{
    return m_list->note().has_value();
}

// The list reports only the key of a tapped row, so the handler finds the type again in m_types,
// the copy that showValue keeps. A key that matches neither the add row nor a current type emits
// nothing.
LeaveTypesContent::LeaveTypesContent(QWidget* parent) : ui::WatchedContent<QList<LeaveType>>(parent)
{
    setObjectName(QStringLiteral("leave-admin-types"));
    m_list = person_ui::recordList(this, QStringLiteral("leave-admin-types-list"));
    connect(m_list, &ui::TileListView::rowActivated, this, [this](const QString& key) {
        if (key == kAdd) {
            Q_EMIT typeChosen(std::nullopt);
            return;
        }
        for (const LeaveType& type : m_types) {
            if (kType + type.id == key) {
                // The signal takes an optional, so the type is copied into a temporary here, and a
                // slot holds no reference into m_types even if the list is replaced while it runs.
                Q_EMIT typeChosen(type);
                return;
            }
        }
    });
}

// Puts the allowance first and then only what is out of the ordinary, so a paid type in use shows
// the allowance alone. With daysPerYear 20, paid false and active true there are two parts, the 20
// days and the unpaid mark, joined by the dot.
QString LeaveTypesContent::detailsOf(const LeaveType& type)
{
    QStringList parts;
    // Zero and below mean no yearly limit; 1 is the smallest real allowance.
    parts.append(type.daysPerYear < 1 ? tLeave(QStringLiteral("admin.noLimit"))
                                      : tLeave(QStringLiteral("admin.daysAYear"), {QString::number(type.daysPerYear)}));
    if (!type.paid)
        parts.append(tLeave(QStringLiteral("admin.unpaid")));
    if (!type.active)
        parts.append(tLeave(QStringLiteral("admin.notInUse")));
    return parts.join(kAdminDot);
}

void LeaveTypesContent::showValue(const QList<LeaveType>& types)
{
    // Must stay in step with the rows shown below, because the tap handler looks keys up in this
    // copy.
    m_types = types;
    QList<ui::KeyedRow> rows;
    for (const LeaveType& type : types) {
        ui::KeyedRow row = ui::tileRow(kType + type.id, type.name, detailsOf(type));
        row.data.insert(ui::TileIconRole, QStringLiteral("beach_access"));
        rows.append(row);
    }
    ui::KeyedRow add = ui::tileRow(kAdd, tLeave(QStringLiteral("admin.addType")));
    add.data.insert(ui::TileIconRole, QStringLiteral("add"));
    rows.append(add);
    m_list->showRows(std::move(rows));
}

// Selecting by prefix leaves out the add row, whose key does not begin with "type:".
QList<ui::TileRowRef> LeaveTypesContent::rows() const
{
    return person_ui::tilesWithPrefix(m_list, kType);
}

// Needs showValue to have run: before that there is no add row, and constFirst must not be called
// on an empty list.
ui::TileRowRef LeaveTypesContent::addRow() const
{
    return person_ui::tilesWithPrefix(m_list, kAdd).constFirst();
}

// Two list signals are used for different rows: activating a row matters only for the add row,
// while the delete action matters only for holiday rows. Tapping a holiday itself does nothing.
LeaveHolidaysContent::LeaveHolidaysContent(QWidget* parent) : ui::WatchedContent<QList<Holiday>>(parent)
{
    setObjectName(QStringLiteral("leave-admin-holidays"));
    m_list = person_ui::recordList(this, QStringLiteral("leave-admin-holidays-list"));
    connect(m_list, &ui::TileListView::rowActivated, this, [this](const QString& key) {
        if (key == kAdd)
            Q_EMIT addAsked();
    });
    connect(m_list, &ui::TileListView::actionActivated, this, [this](const QString& key) {
        // The prefix is cut off again to get back the day: "holiday:" has 8 characters, so mid(8)
        // returns exactly the holiday.day that showValue put into the key.
        if (key.startsWith(kHolidayKey))
            Q_EMIT removeAsked(key.mid(kHolidayKey.size()));
    });
}

// The rows are the explanatory note, the holidays in the order received, and the add row. Note and
// add row are there even without holidays, so one can still be added to an empty list.
void LeaveHolidaysContent::showValue(const QList<Holiday>& holidays)
{
    QList<ui::KeyedRow> rows;
    ui::KeyedRow note = ui::tileRow(QStringLiteral("note"), QString(), tLeave(QStringLiteral("admin.holidayNote")));
    note.data.insert(ui::TileIconRole, QStringLiteral("info_outline"));
    rows.append(note);
    for (const Holiday& holiday : holidays) {
        // The day is the only identity a holiday has here: it forms the row key and later becomes
        // the argument of the remove command, so it must go in unchanged.
        ui::KeyedRow row = ui::tileRow(kHolidayKey + holiday.day, holiday.name, holiday.day);
        row.data.insert(ui::TileIconRole, QStringLiteral("event"));
        row.data.insert(ui::TileActionRole, tLeave(QStringLiteral("common.delete")));
        row.data.insert(ui::TileActionIconRole, QStringLiteral("delete_outline"));
        rows.append(row);
    }
    ui::KeyedRow add = ui::tileRow(kAdd, tLeave(QStringLiteral("admin.addHoliday")));
    add.data.insert(ui::TileIconRole, QStringLiteral("add"));
    rows.append(add);
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> LeaveHolidaysContent::rows() const
{
    return person_ui::tilesWithPrefix(m_list, kHolidayKey);
}

// As with the types, this may be called only once showValue has filled the list.
ui::TileRowRef LeaveHolidaysContent::addRow() const
{
    return person_ui::tilesWithPrefix(m_list, kAdd).constFirst();
}

// Lays out the bar, the tabs and a stack with one watched view per tab. The views are independent
// of each other: each has its own reader and failure policy, and they share only the backend.
LeaveAdminPage::LeaveAdminPage(std::shared_ptr<LeaveBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("leave-admin-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tLeave(QStringLiteral("admin.title")));
    person_ui::backToPrevious(m_bar, this, tLeave(QStringLiteral("common.back")));
    column->addWidget(m_bar);

    auto* tabRow = new QWidget;
    auto* tabLayout = new QVBoxLayout(tabRow);
    tabLayout->setContentsMargins(ui::ListTile::kPaddingX, 4, ui::ListTile::kPaddingX, 8);
    // The order of these labels must match the order in which the views are added to the stack
    // below, because showTab uses one index for both: 0 requests, 1 types, 2 holidays.
    m_tabs = new ui::AppSegmented({tLeave(QStringLiteral("admin.requests")), tLeave(QStringLiteral("admin.types")),
                                   tLeave(QStringLiteral("admin.holidays"))});
    m_tabs->setObjectName(QStringLiteral("leave-admin-tabs"));
    m_tabs->setMaximumWidth(person_ui::kListColumnWidth);
    tabLayout->addWidget(m_tabs, 0, Qt::AlignHCenter);
    column->addWidget(tabRow);

    // The readers capture this shared pointer instead of the page, so a read under way keeps the
    // backend alive without relying on the page's members.
    std::shared_ptr<LeaveBackend> port = m_backend;
    m_requests = new ui::Watched<EveryonesLeave>(
        person_ui::headPolicy(leaveFailures), [port] { return readRequestsAndTypes(port); }, m_backend->changes(),
        [](std::function<void()>) { return new LeaveRequestsContent; });
    m_requests->setObjectName(QStringLiteral("leave-admin-requests-view"));
    m_types = new ui::Watched<QList<LeaveType>>(
        person_ui::headPolicy(leaveFailures), [port] { return readTypes(port); }, m_backend->changes(),
        [this](std::function<void()>) {
            auto* content = new LeaveTypesContent;
            connect(content, &LeaveTypesContent::typeChosen, this, &LeaveAdminPage::editType);
            return content;
        });
    m_types->setObjectName(QStringLiteral("leave-admin-types-view"));
    m_holidays = new ui::Watched<QList<Holiday>>(
        person_ui::headPolicy(leaveFailures), [port] { return readHolidays(port); },
        m_backend->changes(), [this](std::function<void()>) {
            auto* content = new LeaveHolidaysContent;
            connect(content, &LeaveHolidaysContent::removeAsked, this, &LeaveAdminPage::removeHoliday);
            connect(content, &LeaveHolidaysContent::addAsked, this, &LeaveAdminPage::addHoliday);
            return content;
        });
    m_holidays->setObjectName(QStringLiteral("leave-admin-holidays-view"));
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_requests);
    m_stack->addWidget(m_types);
    m_stack->addWidget(m_holidays);
    column->addWidget(m_stack, 1);
    connect(m_tabs, &ui::AppSegmented::segmentTapped, this, &LeaveAdminPage::showTab);
}

// Serves both a tap on a segment and a direct call. Setting the segment as well as the stack keeps
// the two in agreement when the call comes from code.
void LeaveAdminPage::showTab(int index)
{
    m_tabs->setSelected(index);
    m_stack->setCurrentIndex(index);
}

// The cast is unchecked and holds because the builder given to m_requests creates nothing but this
// class. A null content stays null, so callers must check. The two getters below work the same
// way.
LeaveRequestsContent* LeaveAdminPage::requestsContent() const
{
    return static_cast<LeaveRequestsContent*>(m_requests->content());
}

LeaveTypesContent* LeaveAdminPage::typesContent() const
{
    return static_cast<LeaveTypesContent*>(m_types->content());
}

LeaveHolidaysContent* LeaveAdminPage::holidaysContent() const
{
    return static_cast<LeaveHolidaysContent*>(m_holidays->content());
}

// The form's result is thrown away by the empty continuation, since the page has nothing to do
// with it. An empty type opens the form for a new one.
void LeaveAdminPage::editType(const std::optional<LeaveType>& type)
{
    fireAndForget(showTypeForm(this, m_backend, type).then([](bool) {}), QStringLiteral("Leave type form"));
}

void LeaveAdminPage::removeHoliday(const QString& day)
{
    fireAndForget(sendFromPage(this, m_backend, QStringLiteral("leave.removeHoliday"), Json{{"day", day}}),
                  QStringLiteral("Remove holiday"));
}

void LeaveAdminPage::addHoliday()
{
    fireAndForget(runAddHoliday(QPointer<LeaveAdminPage>(this), m_backend), QStringLiteral("Add holiday"));
}

// Asks for the day, then the name, and sends the command only when both were given. It is static
// and takes the page as a QPointer because the page may be destroyed while a dialog is open;
// cancelling either step ends it with nothing sent.
QCoro::Task<void> LeaveAdminPage::runAddHoliday(QPointer<LeaveAdminPage> self, std::shared_ptr<LeaveBackend> backend)
{
    const QDate today = localToday();
    const int year = today.year();
    // The range runs from the start of last year to 1 January two years ahead: in 2025 that is
    // 2024-01-01 to 2027-01-01.
    auto picking = ui::showDatePicker(self, QDate(year - 1, 1, 1), QDate(year + 2, 1, 1), today,
                                      ui::DatePickerTexts{tLeave(QStringLiteral("admin.pickHoliday")),
                                                          tLeave(QStringLiteral("common.cancel")),
                                                          tLeave(QStringLiteral("common.choose"))});
    const std::optional<QDate> day = co_await std::move(picking);
    // After each wait the page is tested again, as it is the context for the next step.
    if (!day || !self)
        co_return;
    auto naming = askHolidayName(self.data());
    const std::optional<QString> name = co_await std::move(naming);
    if (!name || !self)
        co_return;
    auto sending = sendGuarded(self.data(), backend, QStringLiteral("leave.saveHoliday"),
                               Json{{"day", dayText(*day)}, {"name", *name}});
    co_await std::move(sending);
}

// The title is chosen from the parameter, which still holds its value because the base class is
// initialised before m_type takes it over. From there on only m_type may be read.
TypeForm::TypeForm(std::shared_ptr<LeaveBackend> backend, std::optional<LeaveType> type, QWidget* parent)
    : ui::FormDialog(tLeave(type ? QStringLiteral("admin.editType") : QStringLiteral("admin.addType")), parent),
      m_backend(std::move(backend)), m_type(std::move(type))
{
    setObjectName(QStringLiteral("leave-type-form"));
    setPreferredWidth(440);
    m_name = new ui::AppField(tLeave(QStringLiteral("admin.name")));
    m_name->setObjectName(QStringLiteral("leave-type-name"));
    m_name->setAutofocus(true);
    m_days = new ui::AppField(tLeave(QStringLiteral("admin.days")));
    m_days->setObjectName(QStringLiteral("leave-type-days"));
    m_days->setKeyboardType(ui::AppKeyboardType::number);
    m_days->setHelperText(tLeave(QStringLiteral("admin.daysHint")));
    m_paid = new ui::SwitchRow(tLeave(QStringLiteral("admin.paid")), QString(), m_type ? m_type->paid : true);
    m_paid->setObjectName(QStringLiteral("leave-type-paid"));
    m_name->setText(m_type ? m_type->name : QString());
    // A new type starts at 0, which the list of types shows as having no limit.
    m_days->setText(QString::number(m_type ? m_type->daysPerYear : 0));
    body()->addWidget(m_name);
    body()->addWidget(m_days);
    body()->addWidget(m_paid);
    // Only an existing type gets this switch; otherwise m_active stays null and save has to allow
    // for that.
    if (m_type) {
        m_active = new ui::SwitchRow(tLeave(QStringLiteral("admin.inUse")), QString(), m_type->active);
        m_active->setObjectName(QStringLiteral("leave-type-active"));
        body()->addWidget(m_active);
    }
    m_cancel = addAction(tLeave(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("leave-type-cancel"));
    m_save = addAction(tLeave(QStringLiteral("common.save")), ui::AppButtonVariant::primary);
    m_save->setObjectName(QStringLiteral("leave-type-save"));
    connect(m_cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    connect(m_save, &ui::AppButton::clicked, this, &TypeForm::save);
    connect(m_name, &ui::AppField::textChanged, this, &TypeForm::refresh);
    for (ui::AppField* field : {m_name, m_days})
        connect(field, &ui::AppField::submitted, this, &TypeForm::save);
    // The name was set before textChanged was connected, so the save button's first state has to
    // be worked out here. This must come after m_save is created.
    refresh();
}

void TypeForm::refresh()
{
    m_save->setEnabled(!m_name->text().trimmed().isEmpty());
}

// Reached from the button and from Enter in either field. Enter does not go through the button, so
// its enabled state is tested here to keep a blank name from being sent.
void TypeForm::save()
{
    if (!m_save->isEnabled())
        return;
    // Having no id is what marks the type as new for saveTypeArgs.
    const std::optional<QString> id = m_type ? std::optional<QString>(m_type->id) : std::nullopt;
    // A new type is always in use.
    const bool active = m_active ? m_active->isChecked() : true;
    fireAndForget(runSave(QPointer<TypeForm>(this), m_backend,
                          saveTypeArgs(id, m_name->text(), m_days->text(), m_paid->isChecked(), active)),
                  QStringLiteral("Save leave type"));
}

// Closes the form only when the command was taken, so after a failure it stays open with what was
// typed. The form may be gone by the time the answer comes, hence the test of self before m_closer
// is touched.
QCoro::Task<void> TypeForm::runSave(QPointer<TypeForm> self, std::shared_ptr<LeaveBackend> backend, Json args)
{
    auto sending = sendGuarded(self.data(), std::move(backend), QStringLiteral("leave.saveType"), std::move(args));
    const bool taken = co_await std::move(sending);
    if (taken && self && self->m_closer)
        self->m_closer->close(true);
}

// Shows the form and waits until it closes. The result is true only after a save that was taken;
// dismissing it leaves no value, which counts as false.
QCoro::Task<bool> showTypeForm(QPointer<QWidget> context, std::shared_ptr<LeaveBackend> backend,
                               std::optional<LeaveType> type)
{
    if (!context)
        co_return false;
    // Made after the context check, so that nothing is created when there is nowhere to show it.
    // The builder returns this same form and gives it its closer first, without which neither
    // cancel nor a finished save could close it.
    auto* form = new TypeForm(std::move(backend), std::move(type));
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(480, QStringLiteral("leave-type-route")));
    const std::optional<bool> saved = co_await std::move(showing);
    co_return saved.value_or(false);
}

HolidayNameDialog::HolidayNameDialog(QWidget* parent) : ui::FormDialog(tLeave(QStringLiteral("admin.holidayName")), parent)
{
    setObjectName(QStringLiteral("leave-holiday-name"));
    setPreferredWidth(400);
    m_name = new ui::AppField(tLeave(QStringLiteral("admin.name")));
    m_name->setObjectName(QStringLiteral("leave-holiday-name-field"));
    m_name->setAutofocus(true);
    body()->addWidget(m_name);
    auto* cancel = addAction(tLeave(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("leave-holiday-name-cancel"));
    m_save = addAction(tLeave(QStringLiteral("common.save")), ui::AppButtonVariant::primary);
    m_save->setObjectName(QStringLiteral("leave-holiday-name-save"));
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    connect(m_save, &ui::AppButton::clicked, this, &HolidayNameDialog::save);
    connect(m_name, &ui::AppField::submitted, this, &HolidayNameDialog::save);
    connect(m_name, &ui::AppField::textChanged, this,
            [this](const QString& text) { m_save->setEnabled(!text.trimmed().isEmpty()); });
    // The field starts empty and no textChanged has fired yet, so the button is disabled by hand.
    m_save->setEnabled(false);
}

// Trims before testing, so "  New Year " closes with "New Year" and blanks alone leave the dialog
// open. The test is needed even with the button disabled, because Enter in the field also leads
// here.
void HolidayNameDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (!name.isEmpty() && m_closer)
        m_closer->close(name);
}

// Returns the trimmed name, or nothing when the dialog is dismissed or the context is already
// gone. The caller can treat both as a cancel.
QCoro::Task<std::optional<QString>> askHolidayName(QPointer<QWidget> context)
{
    if (!context)
        co_return std::nullopt;
    std::function<QWidget*(ui::RouteCloser<QString>)> build = [](ui::RouteCloser<QString> closer) {
        auto* dialog = new HolidayNameDialog;
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<QString>(context, std::move(build),
                                            ui::FormDialog::overlayOptions(440, QStringLiteral("leave-holiday-name-route")));
    co_return co_await std::move(showing);
}

} // namespace tarvo::leave

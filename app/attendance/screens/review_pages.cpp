/*
 * Builds the requests, board and report pages and the dialogs they open. A page gives its view a
 * read coroutine, the backend's changes and a row builder, so what it shows comes from backend
 * records turned into keyed rows. User actions run as fire-and-forget coroutines that hold the
 * page or form by QPointer and test it after a wait before using it again. A dialog is created
 * first and receives its closer when the overlay builds it; the coroutine that showed it then
 * waits for the overlay's result.
 */
#include "attendance/screens/review_pages.h"

#include "attendance/attendance_strings.h"
#include "attendance/screens/person_feature.h"
#include "core/async.h"
#include "core/iso_time.h"
#include "core/local_dates.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "person_ui/record_list_content.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/clipboard_copy.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/snackbar.h"
#include "ui/tile_list_view.h"
#include "ui/time_picker.h"
#include "ui/watched.h"

#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::attendance {

namespace {

// How far back a correction or overtime may be asked for.
constexpr qint64 kPickBackSecs = 2'678'400;




} // namespace

// Keeps the first ten characters of the ISO text, the yyyy-MM-dd part. The day is the one in the
// moment's own time zone, with no conversion to UTC, so half past midnight local time still counts
// as the local day. An invalid moment gives an empty string.
QString dayText(const QDateTime& moment)
{
    return moment.toString(Qt::ISODate).left(10);
}

// ---- MyRequestsPage ----------------------------------------------------------------------------

namespace {

// The backend is taken by value so that the coroutine frame holds a share of it while the call is
// waiting, even if the page that asked is closed meanwhile.
[[nodiscard]] QCoro::Task<QList<AttendanceRequest>> readRequests(std::shared_ptr<AttendanceBackend> backend)
{
    auto asking = backend->call(calls::myRequests, Json::object());
    const Json answer = co_await std::move(asking);
    co_return readRecords<AttendanceRequest>(answer, "attendance.myRequests");
}

// Notes come first, then one row per request in the order received. The waiting note appears once
// however many requests are pending: two requests with one pending make three rows. An empty list
// gives just the empty note, as no request can match the pending test.
QList<ui::KeyedRow> requestRows(const QList<AttendanceRequest>& requests)
{
    QList<ui::KeyedRow> rows;
    if (requests.isEmpty())
        rows.append(ui::noteRow(QStringLiteral("requests-empty"), tAttendance(QStringLiteral("requests.empty"))));
    // A request that waits is decided elsewhere; the page says where.
    if (std::any_of(requests.begin(), requests.end(), [](const AttendanceRequest& r) { return r.status == QLatin1String("pending"); }))
        rows.append(ui::noteRow(QStringLiteral("requests-decided-elsewhere"), tAttendance(QStringLiteral("requests.decidedElsewhere"))));
    // The "request:" prefix keeps these keys apart from the fixed keys of the note rows above.
    for (const AttendanceRequest& r : requests)
        rows.append(attendanceRow(QStringLiteral("request:") + r.key(), requestLines(r)));
    return rows;
}

} // namespace

MyRequestsPage::MyRequestsPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("requests-page"), tAttendance(QStringLiteral("requests.title")), true, parent),
      m_backend(scope.readShared(attendanceBackendProvider))
{
    // The reader below captures this local share instead of the page, so a read in progress does
    // not reach into the page's members.
    std::shared_ptr<AttendanceBackend> backend = m_backend;
    auto* view = new ui::Watched<QList<AttendanceRequest>>(
        person_ui::headPolicy(attendanceFailures), [backend] { return readRequests(backend); }, backend->changes(),
        [this](ui::Watched<QList<AttendanceRequest>>::Reload) {
            return new person_ui::RecordListContent<QList<AttendanceRequest>>(QStringLiteral("requests-content"), requestRows,
                                                                             this, person_ui::kFloatingButtonGap);
        },
        this);
    view->setObjectName(QStringLiteral("requests-view"));
    setBody(view);

    auto* fab = new ui::ExtendedFab(QStringLiteral("add"), tAttendance(QStringLiteral("requests.request")), this);
    fab->setObjectName(QStringLiteral("requests-request"));
    setFloatingButton(fab);
    connect(fab, &ui::ExtendedFab::clicked, this, [this, fab] {
        const QList<ui::RowMenuItem> items{{QStringLiteral("correction"), tAttendance(QStringLiteral("requests.correction")), QStringLiteral("edit_calendar")},
                                           {QStringLiteral("overtime"), tAttendance(QStringLiteral("requests.overtime")), QStringLiteral("more_time")}};
        // Both lambdas capture nothing and take what they need as parameters. A coroutine copies
        // its parameters into its frame, while captures live in the closure, which is a temporary
        // here and is gone before the menu is answered.
        fireAndForget(
            [](QPointer<MyRequestsPage> self, QPointer<QWidget> anchor, QList<ui::RowMenuItem> items) -> QCoro::Task<void> {
                // The outer lambda has no co_await or co_return, so it is a plain function that
                // passes on the inner coroutine's task.
                return [](QPointer<MyRequestsPage> self, QPointer<QWidget> anchor, QList<ui::RowMenuItem> items) -> QCoro::Task<void> {
                    if (!anchor)
                        co_return;
                    auto choosing = ui::showRowMenu(anchor, items);
                    const std::optional<QString> chosen = co_await std::move(choosing);
                    // The page may have been closed while the menu was open, so it is tested again
                    // here. Without a choice no form opens.
                    if (self && chosen)
                        self->request(*chosen);
                }(self, anchor, items);
            }(QPointer<MyRequestsPage>(this), QPointer<QWidget>(fab), items),
            QStringLiteral("request menu"));
    });
}

// Opens the form for a menu item's id. "overtime" selects the overtime form; whatever else comes
// in selects the correction form, so a new menu item needs its own case here.
void MyRequestsPage::request(const QString& kind)
{
    const auto which = kind == QLatin1String("overtime") ? RequestForm::Kind::overtime : RequestForm::Kind::correction;
    // Whether the request was sent is not used here. The page goes in as a QPointer, and
    // showRequestForm() does nothing when it is already null.
    fireAndForget(
        [](QPointer<QWidget> self, RequestForm::Kind which, std::shared_ptr<AttendanceBackend> backend) -> QCoro::Task<void> {
            auto showing = showRequestForm(self, which, backend);
            co_await std::move(showing);
        }(QPointer<QWidget>(this), which, m_backend),
        QStringLiteral("request form"));
}

// ---- RequestForm -------------------------------------------------------------------------------

RequestForm::RequestForm(Kind kind, std::shared_ptr<AttendanceBackend> backend, QDateTime opened, QWidget* parent)
    : ui::FormDialog(tAttendance(kind == Kind::overtime ? QStringLiteral("requests.overtime") : QStringLiteral("requests.correction")),
                     parent),
      m_kind(kind), m_backend(std::move(backend)), m_at(opened.toLocalTime())
{
    setObjectName(kind == Kind::overtime ? QStringLiteral("overtime-form") : QStringLiteral("correction-form"));
    setPreferredWidth(440);
    // The in/out choice exists for a correction and the minutes field for overtime. Code shared by
    // both kinds has to test the kind or the pointer before it uses either of them.
    if (kind == Kind::correction) {
        m_choice = new ui::AppSegmented({tAttendance(QStringLiteral("tile.in")), tAttendance(QStringLiteral("tile.out"))}, 0);
        m_choice->setObjectName(QStringLiteral("correction-punch"));
        // The tap handler moves the selection itself and keeps m_punch in step with it, as
        // arguments() reads m_punch and not the control. Index 0 is "in", the other segment "out".
        connect(m_choice, &ui::AppSegmented::segmentTapped, this, [this](int index) {
            m_choice->setSelected(index);
            m_punch = index == 0 ? QStringLiteral("in") : QStringLiteral("out");
        });
        body()->addWidget(m_choice);
    }
    m_when = new ui::ListTile(kind == Kind::overtime ? QStringLiteral("calendar_today") : QStringLiteral("schedule"), QString());
    m_when->setObjectName(QStringLiteral("request-when"));
    auto* change = new ui::AppButton(tAttendance(QStringLiteral("requests.change")), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
    change->setObjectName(QStringLiteral("request-change"));
    connect(change, &ui::AppButton::clicked, this, &RequestForm::pick);
    m_when->setTrailing(change);
    body()->addWidget(m_when);
    if (kind == Kind::overtime) {
        m_minutes = new ui::AppField(tAttendance(QStringLiteral("requests.duration")) + QStringLiteral(" (")
                                     + tAttendance(QStringLiteral("requests.minutes")) + QLatin1Char(')'));
        m_minutes->setObjectName(QStringLiteral("overtime-minutes"));
        m_minutes->setKeyboardType(ui::AppKeyboardType::number);
        m_minutes->setText(QStringLiteral("60"));
        // Connected after the starting text is set, so that setting it cannot run refresh() at a
        // point where m_reason and m_send have not been created. With 60 filled in, an overtime
        // request lacks just its reason.
        connect(m_minutes, &ui::AppField::textChanged, this, &RequestForm::refresh);
        body()->addWidget(m_minutes);
    }
    m_reason = new ui::AppField(tAttendance(QStringLiteral("requests.reason")));
    m_reason->setObjectName(QStringLiteral("request-reason"));
    connect(m_reason, &ui::AppField::textChanged, this, &RequestForm::refresh);
    // Submitting from the field can happen while the send button is disabled; send() tests the
    // button itself for that case.
    connect(m_reason, &ui::AppField::submitted, this, &RequestForm::send);
    body()->addWidget(m_reason);

    auto* cancel = addAction(tAttendance(QStringLiteral("requests.cancel")), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("request-cancel"));
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        // The closer is set by showRequestForm() when the overlay builds the form. A form used
        // without an overlay has none, and cancelling it then does nothing.
        if (m_closer)
            m_closer->dismiss();
    });
    m_send = addAction(tAttendance(QStringLiteral("requests.send")), ui::AppButtonVariant::primary);
    m_send->setObjectName(QStringLiteral("request-send"));
    connect(m_send, &ui::AppButton::clicked, this, &RequestForm::send);
    // Must stay last: it uses m_when, m_reason and m_send. It gives the time tile its first title
    // and leaves the send button disabled, as the reason is still empty.
    refresh();
}

// The pickers change the moment through here, so the tile's title always follows the value that
// arguments() will send.
void RequestForm::setAt(const QDateTime& at)
{
    m_at = at;
    refresh();
}

// None for a correction, which has no minutes field, and none when the text is not a whole number.
// Callers tell the two apart by the form's kind.
std::optional<qint64> RequestForm::minutes() const
{
    return m_minutes ? wholeNumber(m_minutes->text()) : std::nullopt;
}

// Brings the title and the send button in line with the inputs. Overtime shows the date alone
// because it sends no time of day. A reason of blanks counts as missing; overtime with a reason
// but an empty minutes field stays disabled, while a correction needs the reason alone.
void RequestForm::refresh()
{
    m_when->setTitle(m_kind == Kind::overtime ? formatDate(m_at.date()) : when(m_at));
    const bool reasonGiven = !m_reason->text().trimmed().isEmpty();
    m_send->setEnabled(reasonGiven && (m_kind == Kind::correction || minutes().has_value()));
}

// Builds the call's arguments from the current inputs. A correction sends an exact moment in UTC,
// overtime a local calendar day. At UTC+7, a correction for 06:30 goes out as 23:30 of the day
// before, while overtime at that same moment keeps the local day. The reason is sent as typed,
// since trimming is done just for the check in refresh().
Json RequestForm::arguments() const
{
    if (m_kind == Kind::correction)
        return Json{{"kind", "correction"}, {"punch", m_punch}, {"at", toIsoUtc(m_at.toUTC())}, {"reason", m_reason->text()}};
    // The fallback of 0 is not reached through send(), because refresh() keeps the button disabled
    // while minutes() has no value.
    return Json{{"kind", "overtime"}, {"date", dayText(m_at)}, {"minutes", minutes().value_or(0)}, {"reason", m_reason->text()}};
}

void RequestForm::pick()
{
    fireAndForget(runPick(QPointer<RequestForm>(this)), QStringLiteral("pick a request's time"));
}

// Asks for a day and, for a correction, then for a time. The form must exist on entry, which
// pick() ensures by passing itself; after each wait it is tested again, because it can be closed
// while a picker is open.
QCoro::Task<void> RequestForm::runPick(QPointer<RequestForm> self)
{
    const QDateTime now = QDateTime::currentDateTime();
    const ui::DatePickerTexts texts{tAttendance(self->m_kind == Kind::overtime ? QStringLiteral("requests.overtime")
                                                                               : QStringLiteral("requests.correction")),
                                    tAttendance(QStringLiteral("requests.cancel")), tAttendance(QStringLiteral("requests.choose"))};
    // Days from 31 days ago (2,678,400 / 86,400 seconds) up to today are offered, and the picker
    // opens on the day the form holds now.
    auto picking = ui::showDatePicker(self, now.addSecs(-kPickBackSecs).date(), now.date(), self->m_at.date(), texts);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!self || !day)
        co_return;
    // Overtime is counted by day, so the time of day already held is carried over and no time is
    // asked for.
    if (self->m_kind == Kind::overtime) {
        self->setAt(QDateTime(*day, self->m_at.time()));
        co_return;
    }
    // The picker starts at the held time without its seconds: 08:17:42 opens as 08:17.
    auto timing = ui::showTimePicker(self, QTime(self->m_at.time().hour(), self->m_at.time().minute()),
                                     ui::TimePickerTexts{tAttendance(QStringLiteral("requests.correction")),
                                                         tAttendance(QStringLiteral("requests.hour")),
                                                         tAttendance(QStringLiteral("requests.minute")),
                                                         tAttendance(QStringLiteral("requests.cancel")),
                                                         tAttendance(QStringLiteral("requests.choose"))});
    const std::optional<QTime> time = co_await std::move(timing);
    // Giving up on the time also drops the day just chosen, because m_at is not changed until both
    // are known.
    if (!self || !time)
        co_return;
    // Seconds are set to zero, so choosing 08:30 means 08:30:00 exactly.
    self->setAt(QDateTime(*day, QTime(time->hour(), time->minute(), 0)));
}

// The button's enabled state is the one test of whether the form can be sent, shared by the click
// and by submitting from the reason field. The arguments are built here, before the coroutine
// waits, so later typing does not change a request under way.
void RequestForm::send()
{
    if (!m_send->isEnabled())
        return;
    fireAndForget(runSend(QPointer<RequestForm>(this), m_backend, arguments()), QStringLiteral("send a request"));
}

QCoro::Task<void> RequestForm::runSend(QPointer<RequestForm> self, std::shared_ptr<AttendanceBackend> backend, Json args)
{
    // The action holds its own copies of the backend and the arguments, so it does not depend on
    // the form being open when it runs.
    std::function<QCoro::Task<void>()> action = [backend, args] { return sendCommand(backend, calls::request, args); };
    auto guarding = guardAction(QPointer<QWidget>(self.data()), std::move(action));
    const bool taken = co_await std::move(guarding);
    // The form closes with true just when the command was taken. Otherwise it stays open with what
    // was typed, ready for another try.
    if (taken && self && self->m_closer)
        self->m_closer->close(true);
}

// Shows the form over the context and finishes when its overlay does. True means the request was
// taken; a null context, cancelling and other endings without a value give false.
QCoro::Task<bool> showRequestForm(QPointer<QWidget> context, RequestForm::Kind kind, std::shared_ptr<AttendanceBackend> backend)
{
    if (!context)
        co_return false;
    auto* form = new RequestForm(kind, std::move(backend), QDateTime::currentDateTime());
    // The form is made beforehand without a parent, and the builder returns that same object after
    // giving it the closer. The builder therefore suits one call, not repeated ones.
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), ui::FormDialog::overlayOptions(480, QStringLiteral("request-route")));
    const std::optional<bool> sent = co_await std::move(showing);
    co_return sent.value_or(false);
}

// ---- BoardPage ---------------------------------------------------------------------------------

QCoro::Task<BoardPage::Board> BoardPage::read(std::shared_ptr<AttendanceBackend> backend)
{
    auto asking = backend->call(calls::board, Json::object());
    const Json board = co_await std::move(asking);
    Board result;
    // Holds the ids of people with a board entry, whether clocked in or out. With staff A, B and C
    // and entries for A (in) and C (out), just B ends up absent.
    QSet<QString> here;
    result.here = readRecords<BoardEntry>(board, "attendance.board");
    for (const BoardEntry& entry : result.here)
        here.insert(entry.person);
    // The board holds no one without an entry, so the staff list is read as well and those already
    // on the board are left out. The two reads follow one another and are not one snapshot.
    auto listing = backend->call(calls::peopleList, Json::object());
    const Json people = co_await std::move(listing);
    for (const StaffMember& member : StaffDirectory::fromJson(people).staff())
        if (!here.contains(member.id))
            result.absent.append(member);
    co_return result;
}

namespace {

// Makes three sections: at work, clocked out and absent. The headings stay even when a section is
// empty and then show 0, so an empty board still gives three rows.
QList<ui::KeyedRow> boardRows(const BoardPage::Board& board)
{
    // The entries are split before a row is made because each heading carries its section's count.
    // The order within a section stays as received.
    QList<BoardEntry> atWork, out;
    for (const BoardEntry& e : board.here)
        (e.in ? atWork : out).append(e);
    QList<ui::KeyedRow> rows;
    rows.append(ui::headingRow(QStringLiteral("board-at-work"), tAttendance(QStringLiteral("board.atWork"), {QString::number(atWork.size())})));
    for (const BoardEntry& e : atWork)
        rows.append(attendanceRow(QStringLiteral("in:") + e.person, boardLines(e)));
    rows.append(ui::headingRow(QStringLiteral("board-clocked-out"), tAttendance(QStringLiteral("board.clockedOut"), {QString::number(out.size())})));
    for (const BoardEntry& e : out)
        rows.append(attendanceRow(QStringLiteral("out:") + e.person, boardLines(e)));
    rows.append(ui::headingRow(QStringLiteral("board-absent"), tAttendance(QStringLiteral("board.absent"), {QString::number(board.absent.size())})));
    for (const StaffMember& a : board.absent)
        rows.append(attendanceRow(QStringLiteral("absent:") + a.id, absentLines(a)));
    return rows;
}

} // namespace

BoardPage::BoardPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("board-page"), tAttendance(QStringLiteral("board.title")), true, parent)
{
    // The page does not keep the backend as a member; the reader's capture holds the share that
    // later reads use.
    std::shared_ptr<AttendanceBackend> backend = scope.readShared(attendanceBackendProvider);
    auto* view = new ui::Watched<Board>(
        person_ui::headPolicy(attendanceFailures), [backend] { return read(backend); }, backend->changes(),
        [this](ui::Watched<Board>::Reload) {
            return new person_ui::RecordListContent<Board>(QStringLiteral("board-content"), boardRows, this);
        },
        this);
    view->setObjectName(QStringLiteral("board-view"));
    setBody(view);
}

// ---- ReportPage --------------------------------------------------------------------------------

namespace {

// These keys link two places: reportRows() puts them on the rows, and the action handler in the
// page's constructor recognises the rows by them. Other row keys must not start with "ask:", or
// their actions would be taken for downloads.
const QString kPeriodRow = QStringLiteral("report-period");
const QString kAskRow = QStringLiteral("ask:");

// Lays out the period, the report rows, the export asks and the export history. The period comes
// from the page and not from the loaded data, so it shows the range held when the rows are built.
QList<ui::KeyedRow> reportRows(const ReportPage* page, const ReportPage::Loaded& loaded)
{
    const ReportPage::Range& range = page->range();
    QList<ui::KeyedRow> rows;
    ui::KeyedRow period = attendanceRow(kPeriodRow, RowLines{QStringLiteral("date_range"),
                                                             formatDateRange(range.start.date(), range.end.date()), {}, {}});
    period.data.insert(ui::TileActionRole, tAttendance(QStringLiteral("report.period")));
    rows.append(period);

    if (loaded.rows.isEmpty())
        rows.append(ui::noteRow(QStringLiteral("report-empty"), tAttendance(QStringLiteral("report.empty"))));
    for (const ReportRow& r : loaded.rows)
        rows.append(attendanceRow(QStringLiteral("row:") + r.key(), reportLines(r)));

    // The asks section, divider included, is left out when there are none. The history heading
    // below is shown even if no export was made.
    if (!loaded.asks.isEmpty()) {
        rows.append(ui::dividerRow(QStringLiteral("rule:asks")));
        rows.append(ui::headingRow(QStringLiteral("report-asks"), tAttendance(QStringLiteral("report.asks"))));
        for (const ExportAsk& ask : loaded.asks) {
            ui::KeyedRow tile = attendanceRow(kAskRow + ask.id, exportAskLines(ask));
            // An ask gets its download action once it is approved; before that its row is for
            // reading alone.
            if (ask.isApproved())
                tile.data.insert(ui::TileActionRole, tAttendance(QStringLiteral("report.download")));
            rows.append(tile);
        }
    }

    rows.append(ui::dividerRow(QStringLiteral("rule:history")));
    rows.append(ui::headingRow(QStringLiteral("report-history"), tAttendance(QStringLiteral("report.history"))));
    for (const PastExport& e : loaded.exports)
        rows.append(attendanceRow(QStringLiteral("export:") + e.key(), pastExportLines(e)));
    return rows;
}

} // namespace

ReportPage::ReportPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("report-page"), tAttendance(QStringLiteral("report.title")), true, parent),
      m_backend(scope.readShared(attendanceBackendProvider))
{
    const QDateTime now = QDateTime::currentDateTime();
    // The report opens on the current month so far, from midnight on the first to now. The time in
    // the end value does not matter to the reads, as period() keeps the day alone.
    m_range = Range{QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), now};

    auto* exportButton = new ui::AppIconButton(QStringLiteral("download"), ui::AppIconButtonVariant::ghost, this);
    exportButton->setObjectName(QStringLiteral("report-export-csv"));
    exportButton->setTooltip(tAttendance(QStringLiteral("report.export")));
    connect(exportButton, &ui::AppIconButton::clicked, this, &ReportPage::exportCsv);
    appBar()->addAction(exportButton);

    // The reader works out the period anew on each run, so it follows changes of the range. It
    // holds the page weakly and falls back to empty arguments if the page is gone.
    const QPointer<ReportPage> self(this);
    std::shared_ptr<AttendanceBackend> backend = m_backend;
    m_view = new ui::Watched<Loaded>(
        person_ui::headPolicy(attendanceFailures),
        [self, backend]() -> QCoro::Task<Loaded> {
            return read(backend, self ? self->period() : Json::object());
        },
        backend->changes(),
        [this](ui::Watched<Loaded>::Reload) {
            auto* content = new person_ui::RecordListContent<Loaded>(
                QStringLiteral("report-content"), [this](const Loaded& loaded) { return reportRows(this, loaded); }, this);
            // One handler serves both kinds of row action and tells them apart by key. For
            // "ask:17" the four characters of the prefix are cut off and download() receives "17".
            connect(content->list(), &ui::TileListView::actionActivated, this, [this](const QString& key) {
                if (key == kPeriodRow)
                    pickPeriod();
                else if (key.startsWith(kAskRow))
                    download(key.mid(kAskRow.size()));
            });
            return content;
        },
        this);
    m_view->setObjectName(QStringLiteral("report-view"));
    setBody(m_view);
}

// The range is stored before the reload because the reader takes its period from m_range; the
// other way round it could ask for the old period.
void ReportPage::setRange(const Range& range)
{
    m_range = range;
    m_view->reload();
}

// Reduces the range to two local days. An end of "now" and an end at midnight of the same day give
// the same "to".
Json ReportPage::period() const
{
    return Json{{"from", dayText(m_range.start)}, {"to", dayText(m_range.end)}};
}

// Makes three calls one after another and returns when all have answered, so the view does not get
// a half-filled result. The period limits the report rows alone; the exports and the asks are
// requested without it.
QCoro::Task<ReportPage::Loaded> ReportPage::read(std::shared_ptr<AttendanceBackend> backend, Json period)
{
    Loaded loaded;
    auto reporting = backend->call(calls::report, period);
    const Json rows = co_await std::move(reporting);
    loaded.rows = readRecords<ReportRow>(rows, "attendance.report");
    auto exporting = backend->call(calls::exports, Json::object());
    const Json exports = co_await std::move(exporting);
    loaded.exports = readRecords<PastExport>(exports, "attendance.exports");
    auto asking = backend->call(calls::exportAsks, Json::object());
    const Json asks = co_await std::move(asking);
    loaded.asks = readRecords<ExportAsk>(asks, "attendance.exportAsks");
    co_return loaded;
}

void ReportPage::pickPeriod()
{
    fireAndForget(runPick(QPointer<ReportPage>(this)), QStringLiteral("pick a report period"));
}

QCoro::Task<void> ReportPage::runPick(QPointer<ReportPage> self)
{
    if (!self)
        co_return;
    // The picker opens on the period the report shows.
    const ui::DateRange shown{self->m_range.start.date(), self->m_range.end.date()};
    auto picking = ui::showDateRangePicker(self, ui::kEarliestPickableDay, localToday(),
                                           ui::DatePickerTexts{tAttendance(QStringLiteral("report.period")),
                                                               tAttendance(QStringLiteral("requests.cancel")),
                                                               tAttendance(QStringLiteral("requests.choose"))},
                                           shown);
    const std::optional<ui::DateRange> range = co_await std::move(picking);
    // Picked days become local midnights. That loses nothing for the last day, because just its
    // date is sent.
    if (self && range)
        self->setRange(Range{QDateTime(range->first, QTime(0, 0)), QDateTime(range->last, QTime(0, 0))});
}

// The period is fixed at the click, so choosing another while the export is running does not
// affect it.
void ReportPage::exportCsv()
{
    fireAndForget(runExport(QPointer<ReportPage>(this), m_backend, period()), QStringLiteral("export attendance"));
}

// Asks for the CSV of the given period. Without an answer, or with the page closed meanwhile, it
// ends quietly; an answer otherwise leads to a notice or to the CSV dialog.
QCoro::Task<void> ReportPage::runExport(QPointer<ReportPage> self, std::shared_ptr<AttendanceBackend> backend, Json period)
{
    std::function<QCoro::Task<CsvExport>()> action = [backend, period] { return askExport(backend, calls::exportCsv, period); };
    auto guarding = guardExport(QPointer<QWidget>(self.data()), std::move(action));
    const std::optional<CsvExport> answer = co_await std::move(guarding);
    if (!answer || !self)
        co_return;
    // A pending answer is not shown as a CSV: the user gets a notice and the coroutine ends here.
    if (answer->pending) {
        ui::showSnackbar(self, tAttendance(QStringLiteral("report.pending")));
        co_return;
    }
    auto showing = showCsv(QPointer<QWidget>(self.data()), *answer);
    co_await std::move(showing);
}

// Expects the bare id of an ask, with the row key's prefix already removed.
void ReportPage::download(const QString& id)
{
    fireAndForget(runDownload(QPointer<ReportPage>(this), m_backend, id), QStringLiteral("download an export"));
}

// Fetches the export of one ask through the same guard as runExport(). The id is taken by value
// because the string in the row handler is a temporary that may not outlive the first wait.
QCoro::Task<void> ReportPage::runDownload(QPointer<ReportPage> self, std::shared_ptr<AttendanceBackend> backend, QString id)
{
    std::function<QCoro::Task<CsvExport>()> action = [backend, id] { return askExport(backend, calls::download, Json{{"ask", id}}); };
    auto guarding = guardExport(QPointer<QWidget>(self.data()), std::move(action));
    const std::optional<CsvExport> answer = co_await std::move(guarding);
    if (!answer || !self)
        co_return;
    auto showing = showCsv(QPointer<QWidget>(self.data()), *answer);
    co_await std::move(showing);
}

// ---- CsvDialog ---------------------------------------------------------------------------------

CsvDialog::CsvDialog(QString csv, qint64 rows, QWidget* parent)
    : ui::FormDialog(tAttendance(QStringLiteral("report.csvTitle"), {QString::number(rows)}), parent), m_csv(std::move(csv))
{
    setObjectName(QStringLiteral("csv-dialog"));
    setPreferredWidth(440);
    // The dialog shows an explanation and, in its title, the row count. The CSV text itself is not
    // displayed; it stays in m_csv and leaves through the copy button.
    auto* text = new ui::AppText(tAttendance(QStringLiteral("report.csvText")), ui::textStyles().bodyMedium,
                                 &theme::ColorTokens::foreground);
    text->setWrap(true);
    body()->addWidget(text);
    auto* copy = addAction(tAttendance(QStringLiteral("report.copy")), ui::AppButtonVariant::secondary);
    copy->setObjectName(QStringLiteral("csv-copy"));
    // Copying leaves the dialog open, so it can be repeated until the user is done.
    connect(copy, &ui::AppButton::clicked, this, [this] { ui::copyWithNotice(this, m_csv, tAttendance(QStringLiteral("report.copied"))); });
    auto* done = addAction(tAttendance(QStringLiteral("report.done")), ui::AppButtonVariant::primary);
    done->setObjectName(QStringLiteral("csv-done"));
    connect(done, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->close(true);
    });
}

// Shows the CSV dialog and finishes when its overlay does; a null context shows nothing. The
// overlay's result is dropped, so pressing done and dismissing the dialog are the same to callers.
QCoro::Task<void> showCsv(QPointer<QWidget> context, CsvExport result)
{
    if (!context)
        co_return;
    auto* dialog = new CsvDialog(result.csv, result.rows);
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [dialog](ui::RouteCloser<bool> closer) {
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), ui::FormDialog::overlayOptions(480, QStringLiteral("csv-route")));
    co_await std::move(showing);
}

} // namespace tarvo::attendance

#include "moc_review_pages.cpp"

#include "attendance/screens/review_pages.h"

#include "attendance/attendance_strings.h"
#include "core/async.h"
#include "core/iso_time.h"
#include "core/local_dates.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/clipboard_copy.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/time_picker.h"
#include "ui/snackbar.h"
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




ui::ListTile* row(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* tile = new ui::ListTile(icon, title, subtitle, parent);
    tile->setDense(true);
    return tile;
}

QString textOf(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString whenOf(const QString& iso)
{
    const auto at = tryParseIso(iso);
    return at ? when(*at) : iso;
}




} // namespace

QString requestStatusText(const QString& status)
{
    for (const char* known : {"pending", "approved", "rejected", "cancelled", "expired"})
        if (status == QLatin1String(known))
            return tAttendance(QStringLiteral("status.") + QLatin1String(known));
    return tAttendance(QStringLiteral("status.other"));
}

QString dayText(const QDateTime& moment)
{
    return moment.toString(Qt::ISODate).left(10);
}

QString workedText(qint64 minutes)
{
    return tAttendance(QStringLiteral("report.worked"), {QString::number(minutes / 60), QString::number(minutes % 60)});
}

// ---- MyRequestsPage ----------------------------------------------------------------------------

namespace {

[[nodiscard]] QCoro::Task<Json> readRequests(std::shared_ptr<AttendanceBackend> backend)
{
    auto asking = backend->call(calls::myRequests, Json::object());
    Json answer = co_await std::move(asking);
    json::asArray(answer, "attendance.myRequests");
    co_return answer;
}

void fillRequests(QVBoxLayout* column, QWidget* rows, const Json& requests)
{
    if (requests.empty()) {
        column->addWidget(person_ui::emptyListLine(tAttendance(QStringLiteral("requests.empty")), QStringLiteral("requests-empty")));
        return;
    }
    // A request that waits is decided elsewhere; the page says where.
    if (std::any_of(requests.begin(), requests.end(), [](const Json& r) { return textOf(r, "status") == QLatin1String("pending"); })) {
        auto* note = new ui::AppText(tAttendance(QStringLiteral("requests.decidedElsewhere")), ui::textStyles().bodyMedium,
                                     &theme::ColorTokens::mutedForeground, rows);
        note->setObjectName(QStringLiteral("requests-decided-elsewhere"));
        note->setWrap(true);
        note->setContentsMargins(16, 8, 16, 8);
        column->addWidget(note);
    }
    for (const Json& r : requests) {
        const QString kind = textOf(r, "kind");
        QString title;
        QString icon;
        if (kind == QLatin1String("overtime")) {
            icon = QStringLiteral("more_time");
            title = tAttendance(QStringLiteral("requests.overtimeRow"), {textOf(r, "at"), textOf(r, "minutes")});
        } else {
            icon = QStringLiteral("edit_calendar");
            const QString event = tAttendance(textOf(r, "punch") == QLatin1String("in") ? QStringLiteral("tile.in") : QStringLiteral("tile.out"));
            title = tAttendance(QStringLiteral("requests.correctionRow"), {event, whenOf(textOf(r, "at"))});
        }
        auto* tile = new ui::ListTile(icon, title, requestStatusText(textOf(r, "status")) + QStringLiteral(" · ") + textOf(r, "reason"), rows);
        tile->setObjectName(QStringLiteral("request-row"));
        column->addWidget(tile);
    }
}


} // namespace

MyRequestsPage::MyRequestsPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("requests-page"), tAttendance(QStringLiteral("requests.title")), true, parent),
      m_backend(scope.readShared(attendanceBackendProvider))
{
    std::shared_ptr<AttendanceBackend> backend = m_backend;
    auto* view = new ui::Watched<Json>(
        person_ui::attendancePolicy(), [backend] { return readRequests(backend); }, backend->changes(),
        [this](ui::Watched<Json>::Reload) {
            return new ColumnContent<Json>(QStringLiteral("requests-content"), fillRequests, this,
                                           person_ui::kFloatingButtonGap);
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
        fireAndForget(
            [](QPointer<MyRequestsPage> self, QPointer<QWidget> anchor, QList<ui::RowMenuItem> items) -> QCoro::Task<void> {
                return [](QPointer<MyRequestsPage> self, QPointer<QWidget> anchor, QList<ui::RowMenuItem> items) -> QCoro::Task<void> {
                    if (!anchor)
                        co_return;
                    auto choosing = ui::showRowMenu(anchor, items);
                    const std::optional<QString> chosen = co_await std::move(choosing);
                    if (self && chosen)
                        self->request(*chosen);
                }(self, anchor, items);
            }(QPointer<MyRequestsPage>(this), QPointer<QWidget>(fab), items),
            QStringLiteral("request menu"));
    });
}

void MyRequestsPage::request(const QString& kind)
{
    const auto which = kind == QLatin1String("overtime") ? RequestForm::Kind::overtime : RequestForm::Kind::correction;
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
    if (kind == Kind::correction) {
        m_choice = new ui::AppSegmented({tAttendance(QStringLiteral("tile.in")), tAttendance(QStringLiteral("tile.out"))}, 0);
        m_choice->setObjectName(QStringLiteral("correction-punch"));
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
        connect(m_minutes, &ui::AppField::textChanged, this, &RequestForm::refresh);
        body()->addWidget(m_minutes);
    }
    m_reason = new ui::AppField(tAttendance(QStringLiteral("requests.reason")));
    m_reason->setObjectName(QStringLiteral("request-reason"));
    connect(m_reason, &ui::AppField::textChanged, this, &RequestForm::refresh);
    connect(m_reason, &ui::AppField::submitted, this, &RequestForm::send);
    body()->addWidget(m_reason);

    auto* cancel = addAction(tAttendance(QStringLiteral("requests.cancel")), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("request-cancel"));
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    m_send = addAction(tAttendance(QStringLiteral("requests.send")), ui::AppButtonVariant::primary);
    m_send->setObjectName(QStringLiteral("request-send"));
    connect(m_send, &ui::AppButton::clicked, this, &RequestForm::send);
    refresh();
}

void RequestForm::setAt(const QDateTime& at)
{
    m_at = at;
    refresh();
}

std::optional<qint64> RequestForm::minutes() const
{
    return m_minutes ? wholeNumber(m_minutes->text()) : std::nullopt;
}

void RequestForm::refresh()
{
    m_when->setTitle(m_kind == Kind::overtime ? formatDate(m_at.date()) : when(m_at));
    const bool reasonGiven = !m_reason->text().trimmed().isEmpty();
    m_send->setEnabled(reasonGiven && (m_kind == Kind::correction || minutes().has_value()));
}

Json RequestForm::arguments() const
{
    if (m_kind == Kind::correction)
        return Json{{"kind", "correction"}, {"punch", m_punch}, {"at", toIsoUtc(m_at.toUTC())}, {"reason", m_reason->text()}};
    return Json{{"kind", "overtime"}, {"date", dayText(m_at)}, {"minutes", minutes().value_or(0)}, {"reason", m_reason->text()}};
}

void RequestForm::pick()
{
    fireAndForget(runPick(QPointer<RequestForm>(this)), QStringLiteral("pick a request's time"));
}

QCoro::Task<void> RequestForm::runPick(QPointer<RequestForm> self)
{
    const QDateTime now = QDateTime::currentDateTime();
    const ui::DatePickerTexts texts{tAttendance(self->m_kind == Kind::overtime ? QStringLiteral("requests.overtime")
                                                                               : QStringLiteral("requests.correction")),
                                    tAttendance(QStringLiteral("requests.cancel")), tAttendance(QStringLiteral("requests.choose"))};
    auto picking = ui::showDatePicker(self, now.addSecs(-kPickBackSecs).date(), now.date(), self->m_at.date(), texts);
    const std::optional<QDate> day = co_await std::move(picking);
    if (!self || !day)
        co_return;
    if (self->m_kind == Kind::overtime) {
        self->setAt(QDateTime(*day, self->m_at.time()));
        co_return;
    }
    auto timing = ui::showTimePicker(self, QTime(self->m_at.time().hour(), self->m_at.time().minute()),
                                     ui::TimePickerTexts{tAttendance(QStringLiteral("requests.correction")),
                                                         tAttendance(QStringLiteral("requests.hour")),
                                                         tAttendance(QStringLiteral("requests.minute")),
                                                         tAttendance(QStringLiteral("requests.cancel")),
                                                         tAttendance(QStringLiteral("requests.choose"))});
    const std::optional<QTime> time = co_await std::move(timing);
    if (!self || !time)
        co_return;
    self->setAt(QDateTime(*day, QTime(time->hour(), time->minute(), 0)));
}

void RequestForm::send()
{
    if (!m_send->isEnabled())
        return;
    fireAndForget(runSend(QPointer<RequestForm>(this), m_backend, arguments()), QStringLiteral("send a request"));
}

QCoro::Task<void> RequestForm::runSend(QPointer<RequestForm> self, std::shared_ptr<AttendanceBackend> backend, Json args)
{
    std::function<QCoro::Task<void>()> action = [backend, args] { return sendCommand(backend, calls::request, args); };
    auto guarding = guardAction(QPointer<QWidget>(self.data()), std::move(action));
    const bool taken = co_await std::move(guarding);
    if (taken && self && self->m_closer)
        self->m_closer->close(true);
}

QCoro::Task<bool> showRequestForm(QPointer<QWidget> context, RequestForm::Kind kind, std::shared_ptr<AttendanceBackend> backend)
{
    if (!context)
        co_return false;
    auto* form = new RequestForm(kind, std::move(backend), QDateTime::currentDateTime());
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
    QSet<QString> here;
    for (const Json& entry : json::asArray(board, "attendance.board")) {
        json::asObject(entry, "board entry");
        result.here.append(entry);
        if (const auto it = entry.find("person"); it != entry.end() && it->is_string())
            here.insert(QString::fromStdString(it->get<std::string>()));
    }
    auto listing = backend->call(calls::peopleList, Json::object());
    const Json people = co_await std::move(listing);
    for (const Json& person : json::getArray(json::asObject(people, "people.list"), "people")) {
        if (!isActiveStaff(person))
            continue;
        const auto id = person.find("id");
        if (id != person.end() && id->is_string() && here.contains(QString::fromStdString(id->get<std::string>())))
            continue;
        result.absent.append(Absent{json::getString(person, "id"), json::getString(person, "name")});
    }
    co_return result;
}

namespace {

void fillBoard(QVBoxLayout* column, QWidget* rows, const BoardPage::Board& board)
{
    QList<Json> atWork, out;
    for (const Json& e : board.here) {
        const auto in = e.find("in");
        (in != e.end() && in->is_boolean() && in->get<bool>() ? atWork : out).append(e);
    }
    column->addWidget(person_ui::listHeading(tAttendance(QStringLiteral("board.atWork"), {QString::number(atWork.size())}),
                                             QStringLiteral("board-at-work")));
    for (const Json& e : atWork)
        column->addWidget(row(QStringLiteral("work"), textOf(e, "name"),
                              tAttendance(QStringLiteral("board.since"), {whenOf(textOf(e, "since"))}), rows));
    column->addWidget(person_ui::listHeading(tAttendance(QStringLiteral("board.clockedOut"), {QString::number(out.size())}),
                                             QStringLiteral("board-clocked-out")));
    for (const Json& e : out)
        column->addWidget(row(QStringLiteral("home"), textOf(e, "name"), whenOf(textOf(e, "last")), rows));
    column->addWidget(person_ui::listHeading(tAttendance(QStringLiteral("board.absent"), {QString::number(board.absent.size())}),
                                             QStringLiteral("board-absent")));
    for (const auto& a : board.absent)
        column->addWidget(row(QStringLiteral("help_outline"), a.name, QString(), rows));
}

} // namespace

BoardPage::BoardPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("board-page"), tAttendance(QStringLiteral("board.title")), true, parent)
{
    std::shared_ptr<AttendanceBackend> backend = scope.readShared(attendanceBackendProvider);
    auto* view = new ui::Watched<Board>(
        person_ui::attendancePolicy(), [backend] { return read(backend); }, backend->changes(),
        [this](ui::Watched<Board>::Reload) { return new ColumnContent<Board>(QStringLiteral("board-content"), fillBoard, this); },
        this);
    view->setObjectName(QStringLiteral("board-view"));
    setBody(view);
}

// ---- ReportPage --------------------------------------------------------------------------------

namespace {

void fillReport(ReportPage* page, QVBoxLayout* column, QWidget* rows, const ReportPage::Loaded& loaded)
{
    const ReportPage::Range& range = page->range();
    auto* period = new ui::ListTile(QStringLiteral("date_range"),
                                    formatDateRange(range.start.date(), range.end.date()), QString(), rows);
    period->setObjectName(QStringLiteral("report-period"));
    auto* change = new ui::AppButton(tAttendance(QStringLiteral("report.period")), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
    change->setObjectName(QStringLiteral("report-pick-period"));
    QObject::connect(change, &ui::AppButton::clicked, page, &ReportPage::pickPeriod);
    period->setTrailing(change);
    column->addWidget(period);

    if (loaded.rows.empty())
        column->addWidget(person_ui::emptyListLine(tAttendance(QStringLiteral("report.empty")), QStringLiteral("report-empty")));
    for (const Json& r : loaded.rows) {
        const auto minutes = r.find("minutes");
        QString subtitle = workedText(minutes != r.end() && minutes->is_number_integer() ? minutes->get<qint64>() : 0);
        const auto flagged = r.find("flagged");
        if (flagged != r.end() && flagged->is_number_integer() && flagged->get<qint64>() != 0)
            subtitle += QStringLiteral(" · ") + tAttendance(QStringLiteral("week.toCheck"), {QString::number(flagged->get<qint64>())});
        auto* tile = row(QStringLiteral("schedule"), textOf(r, "day") + QStringLiteral(" · ") + textOf(r, "name"), subtitle, rows);
        tile->setObjectName(QStringLiteral("report-row"));
        column->addWidget(tile);
    }

    if (!loaded.asks.empty()) {
        column->addWidget(person_ui::listRule());
        column->addWidget(person_ui::listHeading(tAttendance(QStringLiteral("report.asks")), QStringLiteral("report-asks")));
        for (const Json& ask : loaded.asks) {
            const QString status = textOf(ask, "status");
            QString subtitle;
            if (status == QLatin1String("approved"))
                subtitle = tAttendance(QStringLiteral("report.approved"), {whenOf(textOf(ask, "until"))});
            else if (status == QLatin1String("refused") || status == QLatin1String("taken") || status == QLatin1String("expired"))
                subtitle = tAttendance(QStringLiteral("report.") + status);
            else
                subtitle = tAttendance(QStringLiteral("report.waiting"));
            auto* tile = row(QStringLiteral("pending_actions"), textOf(ask, "from") + QStringLiteral(" – ") + textOf(ask, "to"),
                             subtitle, rows);
            tile->setObjectName(QStringLiteral("report-ask"));
            if (status == QLatin1String("approved")) {
                auto* download = new ui::AppButton(tAttendance(QStringLiteral("report.download")), ui::AppButtonVariant::secondary,
                                                   ui::AppButtonSize::small);
                download->setObjectName(QStringLiteral("report-download"));
                const QString id = textOf(ask, "id");
                QObject::connect(download, &ui::AppButton::clicked, page, [page, id] { page->download(id); });
                tile->setTrailing(download);
            }
            column->addWidget(tile);
        }
    }

    column->addWidget(person_ui::listRule());
    column->addWidget(person_ui::listHeading(tAttendance(QStringLiteral("report.history")), QStringLiteral("report-history")));
    for (const Json& e : loaded.exports) {
        const QString who = e.contains("name") && e["name"].is_string() ? textOf(e, "name") : textOf(e, "person");
        auto* tile = row(QStringLiteral("history"), who + QStringLiteral(" · ") + textOf(e, "from") + QStringLiteral(" – ") + textOf(e, "to"),
                         whenOf(textOf(e, "at")), rows);
        tile->setObjectName(QStringLiteral("report-export"));
        column->addWidget(tile);
    }
}

} // namespace

ReportPage::ReportPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("report-page"), tAttendance(QStringLiteral("report.title")), true, parent),
      m_backend(scope.readShared(attendanceBackendProvider))
{
    const QDateTime now = QDateTime::currentDateTime();
    m_range = Range{QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), now};

    auto* exportButton = new ui::AppIconButton(QStringLiteral("download"), ui::AppIconButtonVariant::ghost, this);
    exportButton->setObjectName(QStringLiteral("report-export-csv"));
    exportButton->setTooltip(tAttendance(QStringLiteral("report.export")));
    connect(exportButton, &ui::AppIconButton::clicked, this, &ReportPage::exportCsv);
    appBar()->addAction(exportButton);

    const QPointer<ReportPage> self(this);
    std::shared_ptr<AttendanceBackend> backend = m_backend;
    m_view = new ui::Watched<Loaded>(
        person_ui::attendancePolicy(),
        [self, backend]() -> QCoro::Task<Loaded> {
            return read(backend, self ? self->period() : Json::object());
        },
        backend->changes(),
        [this](ui::Watched<Loaded>::Reload) {
            return new ColumnContent<Loaded>(
                QStringLiteral("report-content"),
                [this](QVBoxLayout* column, QWidget* rows, const Loaded& loaded) { fillReport(this, column, rows, loaded); }, this);
        },
        this);
    m_view->setObjectName(QStringLiteral("report-view"));
    setBody(m_view);
}

void ReportPage::setRange(const Range& range)
{
    m_range = range;
    m_view->reload();
}

Json ReportPage::period() const
{
    return Json{{"from", dayText(m_range.start)}, {"to", dayText(m_range.end)}};
}

QCoro::Task<ReportPage::Loaded> ReportPage::read(std::shared_ptr<AttendanceBackend> backend, Json period)
{
    Loaded loaded;
    auto reporting = backend->call(calls::report, period);
    loaded.rows = co_await std::move(reporting);
    json::asArray(loaded.rows, "attendance.report");
    auto exporting = backend->call(calls::exports, Json::object());
    loaded.exports = co_await std::move(exporting);
    json::asArray(loaded.exports, "attendance.exports");
    auto asking = backend->call(calls::exportAsks, Json::object());
    loaded.asks = co_await std::move(asking);
    json::asArray(loaded.asks, "attendance.exportAsks");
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
    if (self && range)
        self->setRange(Range{QDateTime(range->first, QTime(0, 0)), QDateTime(range->last, QTime(0, 0))});
}

void ReportPage::exportCsv()
{
    fireAndForget(runExport(QPointer<ReportPage>(this), m_backend, period()), QStringLiteral("export attendance"));
}

QCoro::Task<void> ReportPage::runExport(QPointer<ReportPage> self, std::shared_ptr<AttendanceBackend> backend, Json period)
{
    std::function<QCoro::Task<Json>()> action = [backend, period] { return askCommand(backend, calls::exportCsv, period); };
    auto guarding = guardAnswer(QPointer<QWidget>(self.data()), std::move(action));
    const std::optional<Json> answer = co_await std::move(guarding);
    if (!answer || !self)
        co_return;
    if (answer->is_object() && answer->contains("pending")) {
        ui::showSnackbar(self, tAttendance(QStringLiteral("report.pending")));
        co_return;
    }
    auto showing = showCsv(QPointer<QWidget>(self.data()), *answer);
    co_await std::move(showing);
}

void ReportPage::download(const QString& id)
{
    fireAndForget(runDownload(QPointer<ReportPage>(this), m_backend, id), QStringLiteral("download an export"));
}

QCoro::Task<void> ReportPage::runDownload(QPointer<ReportPage> self, std::shared_ptr<AttendanceBackend> backend, QString id)
{
    std::function<QCoro::Task<Json>()> action = [backend, id] { return askCommand(backend, calls::download, Json{{"ask", id}}); };
    auto guarding = guardAnswer(QPointer<QWidget>(self.data()), std::move(action));
    const std::optional<Json> answer = co_await std::move(guarding);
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
    auto* text = new ui::AppText(tAttendance(QStringLiteral("report.csvText")), ui::textStyles().bodyMedium,
                                 &theme::ColorTokens::foreground);
    text->setWrap(true);
    body()->addWidget(text);
    auto* copy = addAction(tAttendance(QStringLiteral("report.copy")), ui::AppButtonVariant::secondary);
    copy->setObjectName(QStringLiteral("csv-copy"));
    connect(copy, &ui::AppButton::clicked, this, [this] { ui::copyWithNotice(this, m_csv, tAttendance(QStringLiteral("report.copied"))); });
    auto* done = addAction(tAttendance(QStringLiteral("report.done")), ui::AppButtonVariant::primary);
    done->setObjectName(QStringLiteral("csv-done"));
    connect(done, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->close(true);
    });
}

QCoro::Task<void> showCsv(QPointer<QWidget> context, Json result)
{
    if (!context)
        co_return;
    const QString csv = result.is_object() && result.contains("csv") && result["csv"].is_string() ? textOf(result, "csv") : QString();
    const qint64 rows = result.is_object() && result.contains("rows") && result["rows"].is_number_integer() ? result["rows"].get<qint64>() : 0;
    auto* dialog = new CsvDialog(csv, rows);
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [dialog](ui::RouteCloser<bool> closer) {
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), ui::FormDialog::overlayOptions(480, QStringLiteral("csv-route")));
    co_await std::move(showing);
}

} // namespace tarvo::attendance

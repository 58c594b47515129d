/*
 * Builds the page of everyone's week and the parts the attendance pages share: a frame with a bar,
 * guarded calls, list rows, and pushed pages that own their scope. AttendancePage takes the
 * backend and the position source from its scope and shows the punches that readWeek fetches,
 * flagged ones first. Activating a flagged row explains it in a dialog, whose main button leads to
 * `open`, the same way in as the bar's buttons. `open` goes through openPage, which gives each new
 * page a container holding those same two services.
 */
#include "attendance/screens/attendance_views.h"

#include "attendance/attendance_strings.h"
#include "attendance/screens/kiosk_pins_page.h"
#include "attendance/screens/locations_page.h"
#include "attendance/screens/person_feature.h"
#include "attendance/screens/review_pages.h"
#include "core/async.h"
#include "core/iso_time.h"
#include "core/local_dates.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/guard.h"
#include "ui/paint.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"

#include <QHash>
#include <QLocale>
#include <QEvent>
#include <QResizeEvent>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::attendance {

// The context is a QPointer because its widget may be destroyed while the action is still running;
// it then reads as null instead of dangling.
QCoro::Task<bool> guardAction(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action)
{
    return ui::guard(std::move(context), std::move(action), person_ui::headPolicy(attendanceFailures));
}

QCoro::Task<std::optional<CsvExport>> guardExport(QPointer<QWidget> context, std::function<QCoro::Task<CsvExport>()> action)
{
    return ui::guardValue<CsvExport>(std::move(context), std::move(action), person_ui::headPolicy(attendanceFailures));
}

ui::KeyedRow attendanceRow(const QString& key, const RowLines& lines)
{
    ui::KeyedRow row = ui::tileRow(key, lines.title, lines.subtitle);
    row.data.insert(ui::TileIconRole, lines.icon);
    // The role is set only when there is a mark, so other rows carry no entry for it at all.
    if (!lines.mark.isEmpty())
        row.data.insert(ui::TileMarkRole, lines.mark);
    return row;
}

// ---- frame, scopes, rows -----------------------------------------------------------------------

AttendanceFrame::AttendanceFrame(const QString& objectName, const QString& title, bool back, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_bar = new ui::AppBar(title, this);
    // Derived from the frame's name: "attendance-page" gets the bar "attendance-page-bar".
    m_bar->setObjectName(objectName + QStringLiteral("-bar"));
    if (back)
        person_ui::backToPrevious(m_bar, this, tAttendance(QStringLiteral("view.back")));
    m_layout->addWidget(m_bar);
}

void AttendanceFrame::setBody(QWidget* body)
{
    // The stretch of 1 gives the body all the height the bar leaves over. Bodies are added, not
    // replaced, so a second call would put another one below the first.
    m_layout->addWidget(body, 1);
}

// The button stays outside the layout so that it can lie over the body, which is why resizeEvent
// has to place it again after every change of size.
void AttendanceFrame::setFloatingButton(QWidget* button)
{
    m_floating = button;
    person_ui::placeFloatingButton(this, button);
}

void AttendanceFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes also reach frames that were never given a button.
    if (m_floating)
        person_ui::placeFloatingButton(this, m_floating);
}

// Picks both services out of the scope once, so that a page can hand them on whenever it opens
// another one.
AttendanceBindings AttendanceBindings::of(Container& scope)
{
    return AttendanceBindings{scope.readShared(attendanceBackendProvider), scope.read(positionSourceProvider)};
}

namespace {

// A pushed page with the scope it was built in: the page goes first, then its scope.
class ScopedPage final : public QWidget {
public:
    ScopedPage(std::unique_ptr<Container> scope, const ScopedBuild& build) : m_scope(std::move(scope))
    {
        setObjectName(QStringLiteral("attendance-scope"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The scope is already in place here, because the page is built against a reference to it.
        m_page = build(*m_scope);
        layout->addWidget(m_page);
    }
    // Left to Qt, the child page would be deleted in QWidget's own destructor, which runs after
    // the members are gone, so the page would outlive the container it was built from. Deleting it
    // by hand first keeps the order right.
    ~ScopedPage() override
    {
        // Null when the page has already been deleted elsewhere, and deleting null does nothing.
        delete m_page.data();
        m_scope.reset();
    }

private:
    std::unique_ptr<Container> m_scope;
    QPointer<QWidget> m_page;
};

} // namespace

void openPage(QWidget* from, const AttendanceBindings& bindings, const ScopedBuild& build)
{
    // Outside a navigator nothing happens: no scope is made and `build` is not called.
    auto* navigator = ui::SectionNavigator::of(from);
    if (!navigator)
        return;
    // The new container is made from these two overrides alone and has no link to the opener's
    // container; a page that needs another value from its opener must have it added here.
    auto scope = std::make_unique<Container>(std::vector<Override>{
        attendanceBackendProvider.overrideWithValue(bindings.backend),
        positionSourceProvider.overrideWithValue(std::make_shared<PositionSourceRef>(bindings.position))});
    navigator->push(new ScopedPage(std::move(scope), build));
}

// Drops the command's answer; a failure still reaches whoever awaits the task.
QCoro::Task<void> sendCommand(std::shared_ptr<AttendanceBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_await std::move(sending);
}

QCoro::Task<CsvExport> askExport(std::shared_ptr<AttendanceBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    const Json answer = co_await std::move(sending);
    // Decoded within the same task, so a malformed answer fails under guardExport just as a failed
    // call does.
    co_return CsvExport::fromJson(answer);
}

// The widgets are deleted at once, not later, so this must not be called from a signal of one of
// the rows.
void clearRows(QVBoxLayout* column)
{
    // takeAt hands the item over to the caller and gives null once the column is empty, which ends
    // the loop. A spacer has no widget, and deleting null is harmless.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// ---- AttendancePage ----------------------------------------------------------------------------

namespace {

using Week = AttendancePage::Week;

[[nodiscard]] QCoro::Task<Week> readWeek(std::shared_ptr<AttendanceBackend> backend)
{
    // Worked out anew on each read, so the window moves along with the clock while the page stays
    // open.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-AttendancePage::kWeekSecs);
    auto asking = backend->call(calls::punches, Json{{"since", toIsoUtc(since)}});
    const Json answer = co_await std::move(asking);
    co_return Week{readRecords<WeekPunch>(answer, "attendance.punches")};
}

// What a flagged punch is about and what can be done: the person asks for a correction from their
// own attendance page, which is decided under Approvals; the report shows the day. Its main button
// opens the report.
QCoro::Task<void> explainFlagged(QPointer<QWidget> from, Punch punch, QString name)
{
    QStringList lines;
    for (PunchFlag flag : punch.flags)
        lines.append(QStringLiteral("\u2022 ") + tAttendance(QStringLiteral("flagged.") + wireText(flag)));
    // An empty line between the list of flags and the advice below it.
    lines.append(QString());
    lines.append(tAttendance(QStringLiteral("flagged.whatToDo"), {name}));
    // The heading is the title of the row itself, so the dialog names the punch just as the list
    // does.
    auto asking = ui::showAppDialog(from, punchLines(punch, name, false).title, lines.join(QLatin1Char('\n')),
                                    tAttendance(QStringLiteral("week.report")), tAttendance(QStringLiteral("flagged.close")));
    const bool report = co_await std::move(asking);
    if (!report)
        co_return;
    // The page may have been closed while the dialog was open; `from` is then null and the loop
    // does not run. Otherwise the climb starts at the list's content and ends at the
    // AttendancePage around it.
    for (QWidget* widget = from; widget; widget = widget->parentWidget())
        if (auto* page = dynamic_cast<AttendancePage*>(widget)) {
            page->open(QStringLiteral("report"));
            break;
        }
}

// The prefix keeps punch ids apart from the fixed row keys such as "week-empty" and "week-rule".
const QString kPunchKey = QStringLiteral("punch:");

// The week's list: the flagged punches under their heading, each opening what it is about, a
// divider, then the others. Rows are known by the punch's id.
class WeekContent final : public ui::WatchedContent<Week> {
public:
    explicit WeekContent(QWidget* parent) : WatchedContent(parent)
    {
        setObjectName(QStringLiteral("week-content"));
        m_list = person_ui::recordList(this, QStringLiteral("week-content-list"));
        connect(m_list, &ui::TileListView::rowActivated, this, [this](const QString& key) {
            // Only flagged punches are in the map, so activating any other row does nothing.
            const auto found = m_flagged.constFind(key);
            if (found == m_flagged.constEnd())
                return;
            // The punch and the name are passed by value, so a new week arriving while the dialog
            // is open can clear m_flagged without harm.
            fireAndForget(explainFlagged(QPointer<QWidget>(this), found->punch, found->shownName()),
                          QStringLiteral("Explaining a flagged punch"));
        });
    }

    void showValue(const Week& week) override
    {
        QList<ui::KeyedRow> rows;
        // Rebuilt together with the rows, so a punch that has lost its flags no longer opens the
        // dialog.
        m_flagged.clear();
        if (week.punches.isEmpty())
            rows.append(ui::noteRow(QStringLiteral("week-empty"), tAttendance(QStringLiteral("week.empty"))));
        // Counted ahead of the rows because the heading above them shows the number.
        const auto flagged = std::count_if(week.punches.begin(), week.punches.end(),
                                           [](const WeekPunch& p) { return !p.punch.flags.isEmpty(); });
        // Five punches with two flagged give a heading with "2", two rows, the divider and three
        // rows. With none flagged, both heading and divider are left out.
        if (flagged > 0) {
            rows.append(ui::headingRow(QStringLiteral("week-to-check"),
                                       tAttendance(QStringLiteral("week.toCheck"), {QString::number(flagged)})));
            for (const WeekPunch& p : week.punches)
                if (!p.punch.flags.isEmpty()) {
                    rows.append(attendanceRow(kPunchKey + p.punch.id, punchLines(p.punch, p.shownName(), false)));
                    // Takes the key from the row just added, so the lookup in rowActivated uses
                    // the very same text.
                    m_flagged.insert(rows.last().key, p);
                }
            rows.append(ui::dividerRow(QStringLiteral("week-rule")));
        }
        // A second pass over the same list: each punch lands in exactly one group, and both groups
        // keep the head's order.
        for (const WeekPunch& p : week.punches)
            if (p.punch.flags.isEmpty())
                rows.append(attendanceRow(kPunchKey + p.punch.id, punchLines(p.punch, p.shownName(), false)));
        m_list->showRows(std::move(rows));
    }

private:
    ui::TileListView* m_list;
    QHash<QString, WeekPunch> m_flagged;
};

} // namespace

AttendancePage::AttendancePage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("attendance-page"), tAttendance(QStringLiteral("week.title")), true, parent),
      m_bindings(AttendanceBindings::of(scope))
{
    auto* board = new ui::AppIconButton(QStringLiteral("today"), ui::AppIconButtonVariant::ghost, this);
    board->setObjectName(QStringLiteral("week-board"));
    board->setTooltip(tAttendance(QStringLiteral("week.board")));
    connect(board, &ui::AppIconButton::clicked, this, [this] { open(QStringLiteral("board")); });
    appBar()->addAction(board);
    auto* more = new ui::RowMenuButton({{QStringLiteral("report"), tAttendance(QStringLiteral("week.report")), QStringLiteral("summarize")},
                                        {QStringLiteral("pins"), tAttendance(QStringLiteral("week.pins")), QStringLiteral("pin")},
                                        {QStringLiteral("locations"), tAttendance(QStringLiteral("week.locations")), QStringLiteral("place")}},
                                       tAttendance(QStringLiteral("week.more")), this);
    more->setObjectName(QStringLiteral("week-more"));
    // The chosen entry's key goes straight to `open`, so the keys listed above must match the
    // names compared there.
    connect(more, &ui::RowMenuButton::chosen, this, &AttendancePage::open);
    appBar()->addAction(more);

    // A local copy lets the reading function hold the backend itself instead of reaching it
    // through the page.
    std::shared_ptr<AttendanceBackend> backend = m_bindings.backend;
    auto* view = new ui::Watched<Week>(
        person_ui::headPolicy(attendanceFailures), [backend] { return readWeek(backend); }, backend->changes(),
        [this](ui::Watched<Week>::Reload) { return new WeekContent(this); }, this);
    view->setObjectName(QStringLiteral("week-view"));
    setBody(view);
}

// Each page is built from the container passed to the lambda, not from this page's scope, so it
// depends only on what ScopedPage keeps alive. A name that matches none of these opens nothing.
void AttendancePage::open(const QString& which)
{
    if (which == QLatin1String("board"))
        openPage(this, m_bindings, [](Container& scope) { return new BoardPage(scope); });
    else if (which == QLatin1String("report"))
        openPage(this, m_bindings, [](Container& scope) { return new ReportPage(scope); });
    else if (which == QLatin1String("pins"))
        openPage(this, m_bindings, [](Container& scope) { return new KioskPinsPage(scope); });
    else if (which == QLatin1String("locations"))
        openPage(this, m_bindings, [](Container& scope) { return new LocationsPage(scope); });
}

} // namespace tarvo::attendance

#include "moc_attendance_views.cpp"

#include "attendance/screens/attendance_views.h"

#include "attendance/attendance_strings.h"
#include "attendance/screens/kiosk_pins_page.h"
#include "attendance/screens/locations_page.h"
#include "attendance/screens/person_feature.h"
#include "attendance/screens/review_pages.h"
#include "core/iso_time.h"
#include "core/local_dates.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/guard.h"
#include "ui/paint.h"
#include "ui/row_menu.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"
#include "ui/watched.h"

#include <QLocale>
#include <QEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarvo::attendance {

QString when(const QDateTime& at)
{
    return formatDateTime(at);
}

QCoro::Task<bool> guardAction(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action)
{
    return ui::guard(std::move(context), std::move(action), person_ui::headPolicy(attendanceFailures));
}

QCoro::Task<std::optional<Json>> guardAnswer(QPointer<QWidget> context, std::function<QCoro::Task<Json>()> action)
{
    return ui::guardValue<Json>(std::move(context), std::move(action), person_ui::headPolicy(attendanceFailures));
}

// ---- PunchTile ---------------------------------------------------------------------------------

namespace {

// The flag at the end of a flagged punch's row, in the error colour.
class FlagMark : public QWidget {
public:
    explicit FlagMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("punch-flag"));
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(p, QRectF(rect()), QStringLiteral("flag"), ui::tokensFor(this).destructive, 20);
    }
};

} // namespace

PunchTile::PunchTile(const Punch& punch, const std::optional<QString>& name, bool pending, QWidget* parent)
    : ListTile(punch.kind == QLatin1String("in") ? QStringLiteral("login") : QStringLiteral("logout"), titleOf(punch, name),
               subtitleOf(punch, pending), parent)
{
    setObjectName(QStringLiteral("punch-tile"));
    if (!punch.flags.isEmpty() && !pending) {
        m_flag = new FlagMark(this);
        setTrailing(m_flag);
    }
}

QString PunchTile::titleOf(const Punch& punch, const std::optional<QString>& name)
{
    QStringList parts;
    if (name)
        parts << *name;
    parts << tAttendance(punch.kind == QLatin1String("in") ? QStringLiteral("tile.in") : QStringLiteral("tile.out"));
    parts << when(punch.at);
    return parts.join(QStringLiteral(" · "));
}

QString PunchTile::subtitleOf(const Punch& punch, bool pending)
{
    QStringList parts;
    if (pending)
        parts << tAttendance(QStringLiteral("tile.pending"));
    if (punch.via == QLatin1String("relay"))
        parts << tAttendance(QStringLiteral("tile.relay"));
    for (PunchFlag flag : punch.flags)
        parts << flagLabel(flag);
    return parts.join(QStringLiteral(" · "));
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
    m_bar->setObjectName(objectName + QStringLiteral("-bar"));
    if (back)
        person_ui::backToPrevious(m_bar, this, tAttendance(QStringLiteral("view.back")));
    m_layout->addWidget(m_bar);
}

void AttendanceFrame::setBody(QWidget* body)
{
    m_layout->addWidget(body, 1);
}

void AttendanceFrame::setFloatingButton(QWidget* button)
{
    m_floating = button;
    person_ui::placeFloatingButton(this, button);
}

void AttendanceFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_floating)
        person_ui::placeFloatingButton(this, m_floating);
}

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
        m_page = build(*m_scope);
        layout->addWidget(m_page);
    }
    ~ScopedPage() override
    {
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
    auto* navigator = ui::SectionNavigator::of(from);
    if (!navigator)
        return;
    auto scope = std::make_unique<Container>(std::vector<Override>{
        attendanceBackendProvider.overrideWithValue(bindings.backend),
        positionSourceProvider.overrideWithValue(std::make_shared<PositionSourceRef>(bindings.position))});
    navigator->push(new ScopedPage(std::move(scope), build));
}

QCoro::Task<void> sendCommand(std::shared_ptr<AttendanceBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_await std::move(sending);
}

QCoro::Task<Json> askCommand(std::shared_ptr<AttendanceBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_return co_await std::move(sending);
}

bool isActiveStaff(const Json& person)
{
    json::asObject(person, "person");
    const auto active = person.find("active");
    if (active == person.end() || !active->is_boolean() || !active->get<bool>())
        return false;
    for (const Json& role : json::getArray(person, "roles"))
        if (role.is_string() && role.get<std::string>() == "owner")
            return false;
    return true;
}

void clearRows(QVBoxLayout* column)
{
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
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-AttendancePage::kWeekSecs);
    auto asking = backend->call(calls::punches, Json{{"since", toIsoUtc(since)}});
    const Json answer = co_await std::move(asking);
    Week week;
    for (const Json& item : json::asArray(answer, "attendance.punches"))
        week.punches.append({Punch::fromJson(item), json::optString(item, "name")});
    co_return week;
}

// The week's list: the flagged punches under their heading, a divider, then the others.
void fillWeek(QVBoxLayout* column, QWidget* rows, const Week& week)
{
    if (week.punches.isEmpty()) {
        column->addWidget(person_ui::emptyListLine(tAttendance(QStringLiteral("week.empty")), QStringLiteral("week-empty")));
        return;
    }
    const auto nameOf = [](const std::pair<Punch, std::optional<QString>>& p) {
        return std::optional<QString>(p.second.value_or(p.first.person));
    };
    qsizetype flagged = 0;
    for (const auto& p : week.punches)
        flagged += p.first.flags.isEmpty() ? 0 : 1;
    if (flagged > 0) {
        column->addWidget(person_ui::listHeading(tAttendance(QStringLiteral("week.toCheck"), {QString::number(flagged)}),
                                                 QStringLiteral("week-to-check")));
        for (const auto& p : week.punches)
            if (!p.first.flags.isEmpty())
                column->addWidget(new PunchTile(p.first, nameOf(p), false, rows));
        column->addWidget(person_ui::listRule());
    }
    for (const auto& p : week.punches)
        if (p.first.flags.isEmpty())
            column->addWidget(new PunchTile(p.first, nameOf(p), false, rows));
}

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
    connect(more, &ui::RowMenuButton::chosen, this, &AttendancePage::open);
    appBar()->addAction(more);

    std::shared_ptr<AttendanceBackend> backend = m_bindings.backend;
    auto* view = new ui::Watched<Week>(
        person_ui::headPolicy(attendanceFailures), [backend] { return readWeek(backend); }, backend->changes(),
        [this](ui::Watched<Week>::Reload) { return new ColumnContent<Week>(QStringLiteral("week-content"), fillWeek, this); }, this);
    view->setObjectName(QStringLiteral("week-view"));
    setBody(view);
}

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

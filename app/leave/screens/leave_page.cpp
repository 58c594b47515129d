/*
 * Shows a member's own leave as one list and lets them ask for more. A watched view reads the
 * overview and passes it to the content widget, which rebuilds its keyed rows from each answer.
 * The floating button starts a coroutine that reads the overview again and opens the ask form with
 * its types, and a manager also gets a bar button that pushes the admin page with the same
 * backend. The floating button lies outside the layout, so it is placed again whenever the page
 * changes size.
 */
#include "leave/screens/leave_page.h"

#include "leave/leave_reads.h"
#include "leave/leave_strings.h"
#include "leave/screens/ask_form.h"
#include "leave/screens/leave_admin_page.h"
#include "leave/screens/person_feature.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/extended_fab.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"

#include "core/async.h"
#include "leave/leave_log.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::leave {

namespace {

// The prefixes let one list hold three kinds of records without their keys clashing, and the row
// getters below use them to pick out one kind.
const QString kBalance = QStringLiteral("balance:");
const QString kRequest = QStringLiteral("request:");
const QString kHoliday = QStringLiteral("holiday:");
const QString kNoRequests = QStringLiteral("no-requests");
const QString kHolidaysHeading = QStringLiteral("heading:holidays");

} // namespace

// The extra gap is passed to the list because the page's floating button lies over it.
LeaveContent::LeaveContent(QWidget* parent) : ui::WatchedContent<LeaveOverview>(parent)
{
    setObjectName(QStringLiteral("leave-content"));
    m_list = person_ui::recordList(this, QStringLiteral("leave-list"), person_ui::kFloatingButtonGap);
}

// Builds the rows in display order: balances, own requests, holidays. The heading for requests is
// present even without any, with a note beneath it, while the holidays' divider and heading appear
// only when there is a holiday to show.
void LeaveContent::showValue(const LeaveOverview& overview)
{
    QList<ui::KeyedRow> rows;
    for (const LeaveType& type : overview.types) {
        // A type without a yearly allowance has no balance to count down, so it gets no row; with
        // allowances of 20 and 0 only the first is listed.
        if (type.daysPerYear <= 0)
            continue;
        ui::KeyedRow row = ui::tileRow(kBalance + type.id, type.name);
        row.data.insert(ui::TileIconRole, QStringLiteral("beach_access"));
        row.data.insert(ui::TileTrailingRole,
                        tLeave(QStringLiteral("page.left"), {halfDayText(overview.balances.value(type.id, 0))}));
        rows.append(row);
    }
    rows.append(ui::dividerRow(QStringLiteral("rule:mine")));
    rows.append(ui::headingRow(QStringLiteral("heading:mine"), tLeave(QStringLiteral("page.mine"))));
    if (overview.requests.isEmpty())
        rows.append(ui::noteRow(kNoRequests, tLeave(QStringLiteral("page.none"))));
    for (const LeaveRequest& request : overview.requests) {
        const RequestLines lines = ownRequestLines(overview.types, request);
        ui::KeyedRow row = ui::tileRow(kRequest + request.key(), lines.title, lines.details);
        row.data.insert(ui::TileIconRole, QStringLiteral("event_note"));
        rows.append(row);
    }
    if (!overview.holidays.isEmpty()) {
        rows.append(ui::dividerRow(QStringLiteral("rule:holidays")));
        rows.append(ui::headingRow(kHolidaysHeading, tLeave(QStringLiteral("page.holidays"))));
    }
    for (const Holiday& holiday : overview.holidays) {
        ui::KeyedRow row = ui::tileRow(kHoliday + holiday.day, holiday.name);
        row.data.insert(ui::TileTrailingRole, holiday.day);
        rows.append(row);
    }
    m_list->showRows(std::move(rows));
}

QList<ui::TileRowRef> LeaveContent::balanceRows() const
{
    return person_ui::tilesWithPrefix(m_list, kBalance);
}

QList<ui::TileRowRef> LeaveContent::requestRows() const
{
    return person_ui::tilesWithPrefix(m_list, kRequest);
}

QList<ui::TileRowRef> LeaveContent::holidayRows() const
{
    return person_ui::tilesWithPrefix(m_list, kHoliday);
}

// Looks for the note by its key, so the answer reflects the rows last shown and not a separate
// flag that could drift from them.
bool LeaveContent::showsNoRequestsLine() const
{
    return m_list->keyedModel()->rowOf(kNoRequests).has_value();
}

bool LeaveContent::showsHolidaysHeading() const
{
    return m_list->keyedModel()->rowOf(kHolidaysHeading).has_value();
}

// Whether the user can manage leave is asked once, here. Without that right the button is never
// made and m_everyone stays null.
LeavePage::LeavePage(Container& container, QWidget* parent)
    : QWidget(parent), m_backend(container.readShared(leaveBackendProvider))
{
    setObjectName(QStringLiteral("leave-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tLeave(QStringLiteral("page.title")));
    column->addWidget(m_bar);
    if (m_backend->canManage()) {
        m_everyone = new ui::AppIconButton(QStringLiteral("groups"));
        m_everyone->setObjectName(QStringLiteral("leave-everyone"));
        m_everyone->setTooltip(tLeave(QStringLiteral("page.everyone")));
        connect(m_everyone, &ui::AppIconButton::clicked, this, &LeavePage::openEveryone);
        m_bar->addAction(m_everyone);
    }

    // Captured in place of the page, so the reader shares ownership of the backend and does not
    // touch the page's members.
    std::shared_ptr<LeaveBackend> backend = m_backend;
    m_view = new ui::Watched<LeaveOverview>(
        person_ui::headPolicy(leaveFailures), [backend] { return readOverview(backend); }, m_backend->changes(),
        [](std::function<void()>) { return new LeaveContent; });
    m_view->setObjectName(QStringLiteral("leave-view"));
    column->addWidget(m_view, 1);

    // Made as a child of the page, not added to the column, and created after the view so that it
    // is stacked above it.
    m_ask = new ui::ExtendedFab(QStringLiteral("add"), tLeave(QStringLiteral("page.ask")), this);
    m_ask->setObjectName(QStringLiteral("leave-ask"));
    connect(m_ask, &ui::ExtendedFab::clicked, this, &LeavePage::askForLeave);
    // Gives the button a position before the first resize event.
    placeButton();
}

LeaveContent* LeavePage::content() const
{
    return static_cast<LeaveContent*>(m_view->content());
}

void LeavePage::askForLeave()
{
    fireAndForget(runAsk(QPointer<LeavePage>(this), m_backend), QStringLiteral("Ask for leave"));
}

// The page is held by QPointer because it may be destroyed during the read, while the backend is
// kept alive by its own shared pointer.
QCoro::Task<void> LeavePage::runAsk(QPointer<LeavePage> self, std::shared_ptr<LeaveBackend> backend)
{
    // Declared outside the try block so that it can be used after it. Every failure returns from
    // the handler, so it holds a value from there on.
    std::optional<LeaveOverview> fresh;
    try {
        auto reading = readOverview(backend);
        fresh = co_await std::move(reading);
    } catch (...) {
        // No form without the types; the page's own view shows whether the head can be reached.
        qCInfo(lcLeave).noquote() << "No leave form: the leave types could not be read:"
                                  << errorText(std::current_exception());
        co_return;
    }
    // The page may have been closed during the read; then there is nothing to show the form over.
    if (!self)
        co_return;
    auto asking = showAskForm(self.data(), backend, fresh->types);
    co_await std::move(asking);
}

// Does nothing when the page is not inside a navigator.
void LeavePage::openEveryone()
{
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new LeaveAdminPage(m_backend));
}

// No layout moves the floating button, so without this call it would stay where the old size put
// it.
void LeavePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void LeavePage::placeButton()
{
    person_ui::placeFloatingButton(this, m_ask);
}

} // namespace tarvo::leave

#include "leave/screens/leave_page.h"

#include "leave/leave_reads.h"
#include "leave/leave_strings.h"
#include "leave/screens/ask_form.h"
#include "leave/screens/leave_admin_page.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include "core/async.h"
#include "leave/leave_log.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarvo::leave {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

} // namespace

LeaveContent::LeaveContent(QWidget* parent) : ui::WatchedContent<LeaveOverview>(parent)
{
    setObjectName(QStringLiteral("leave-content"));
    m_scroll = person_ui::listColumn(this, QStringLiteral("leave-scroll"), person_ui::kFloatingButtonGap);
    QVBoxLayout* column = m_scroll->column();

    m_balances = new ui::KeyedColumn;
    m_balances->setObjectName(QStringLiteral("leave-balances"));
    column->addWidget(m_balances);
    column->addWidget(person_ui::listRule());
    column->addWidget(person_ui::listHeading(tLeave(QStringLiteral("page.mine")), QStringLiteral("leave-mine-heading")));
    m_noRequests = person_ui::emptyListLine(tLeave(QStringLiteral("page.none")), QStringLiteral("leave-no-requests"));
    column->addWidget(m_noRequests);
    m_requests = new ui::KeyedColumn;
    m_requests->setObjectName(QStringLiteral("leave-requests"));
    column->addWidget(m_requests);
    m_holidaysRule = person_ui::listRule();
    column->addWidget(m_holidaysRule);
    m_holidaysHeading = person_ui::listHeading(tLeave(QStringLiteral("page.holidays")), QStringLiteral("leave-holidays-heading"));
    column->addWidget(m_holidaysHeading);
    m_holidays = new ui::KeyedColumn;
    m_holidays->setObjectName(QStringLiteral("leave-holidays"));
    column->addWidget(m_holidays);
}

QString LeaveContent::requestTitle(const QList<LeaveType>& types, const Json& request)
{
    return typeName(types, request.value("type", Json())) + kDot + textOf(request, "start") + QStringLiteral(" \u2013 ")
           + textOf(request, "end");
}

QString LeaveContent::requestDetails(const Json& request)
{
    return daysLabel(json::getInt(request, "half_days")) + kDot + statusLabel(request.value("status", Json()));
}

void LeaveContent::showValue(const LeaveOverview& overview)
{
    QList<const LeaveType*> limited;
    QStringList limitedKeys;
    for (const LeaveType& type : overview.types) {
        if (type.daysPerYear > 0 && !limitedKeys.contains(type.id)) {
            limited.append(&type);
            limitedKeys.append(type.id);
        }
    }
    m_balances->showKeys(limitedKeys, [](const QString&) {
        auto* row = new ui::ListTile(QStringLiteral("beach_access"), QString());
        row->setObjectName(QStringLiteral("leave-balance-row"));
        auto* left = new ui::AppText(QString(), ui::textStyles().titleLarge, &theme::ColorTokens::foreground);
        left->setObjectName(QStringLiteral("leave-balance"));
        row->setTrailing(left);
        return row;
    });
    for (const LeaveType* type : limited) {
        auto* row = static_cast<ui::ListTile*>(m_balances->rowOf(type->id));
        row->setTitle(type->name);
        const QString left = halfDayText(overview.balances.value(type->id, 0));
        static_cast<ui::AppText*>(row->trailing())->setText(tLeave(QStringLiteral("page.left"), {left}));
    }

    // Rows are made before any is filled, so a request the page cannot read fails the view whole.
    QStringList titles;
    QStringList details;
    for (const Json& request : overview.requests) {
        json::asObject(request, "request");
        titles.append(requestTitle(overview.types, request));
        details.append(requestDetails(request));
    }
    m_noRequests->setVisible(titles.isEmpty());
    m_requests->showKeys(person_ui::placeKeys(titles.size()), [](const QString&) {
        auto* row = new ui::ListTile(QStringLiteral("event_note"), QString());
        row->setObjectName(QStringLiteral("leave-request-row"));
        return row;
    });
    const QList<ui::ListTile*> requestTiles = requestRows();
    for (qsizetype i = 0; i < requestTiles.size(); ++i) {
        requestTiles[i]->setTitle(titles[i]);
        requestTiles[i]->setSubtitle(details[i]);
    }

    const bool holidays = !overview.holidays.empty();
    m_holidaysRule->setVisible(holidays);
    m_holidaysHeading->setVisible(holidays);
    m_holidays->showKeys(person_ui::placeKeys(overview.holidays.size()), [](const QString&) {
        auto* row = new ui::ListTile(QString(), QString());
        row->setObjectName(QStringLiteral("leave-holiday-row"));
        row->setDense(true);
        auto* day = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
        day->setObjectName(QStringLiteral("leave-holiday-day"));
        row->setTrailing(day);
        return row;
    });
    const QList<ui::ListTile*> holidayTiles = holidayRows();
    for (qsizetype i = 0; i < holidayTiles.size(); ++i) {
        const Json& holiday = overview.holidays.at(std::size_t(i));
        holidayTiles[i]->setTitle(textOf(holiday, "name"));
        static_cast<ui::AppText*>(holidayTiles[i]->trailing())->setText(textOf(holiday, "day"));
    }
}

QList<ui::ListTile*> LeaveContent::balanceRows() const
{
    return person_ui::tileRows(m_balances);
}

QList<ui::ListTile*> LeaveContent::requestRows() const
{
    return person_ui::tileRows(m_requests);
}

QList<ui::ListTile*> LeaveContent::holidayRows() const
{
    return person_ui::tileRows(m_holidays);
}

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

    std::shared_ptr<LeaveBackend> backend = m_backend;
    m_view = new ui::Watched<LeaveOverview>(
        person_ui::leavePolicy(lcLeave), [backend] { return readOverview(backend); }, m_backend->changes(),
        [](std::function<void()>) { return new LeaveContent; });
    m_view->setObjectName(QStringLiteral("leave-view"));
    column->addWidget(m_view, 1);

    m_ask = new ui::ExtendedFab(QStringLiteral("add"), tLeave(QStringLiteral("page.ask")), this);
    m_ask->setObjectName(QStringLiteral("leave-ask"));
    connect(m_ask, &ui::ExtendedFab::clicked, this, &LeavePage::askForLeave);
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

QCoro::Task<void> LeavePage::runAsk(QPointer<LeavePage> self, std::shared_ptr<LeaveBackend> backend)
{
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
    if (!self)
        co_return;
    auto asking = showAskForm(self.data(), backend, fresh->types);
    co_await std::move(asking);
}

void LeavePage::openEveryone()
{
    if (auto* navigator = ui::SectionNavigator::of(this))
        navigator->push(new LeaveAdminPage(m_backend));
}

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

#include "attendance/screens/clock_page.h"

#include "attendance/attendance_strings.h"
#include "attendance/screens/locations_page.h"
#include "attendance/screens/person_feature.h"
#include "attendance/screens/review_pages.h"
#include "core/async.h"
#include "person_ui/feature_policies.h"
#include "person_ui/list_parts.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/scroll_column.h"
#include "ui/snackbar.h"
#include "ui/watched.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace tarvo::attendance {

namespace {

using Answer = ClockPage::Answer;

// A waiting draft as the head would list it: received when made, from the shop, no findings.
Punch punchOf(const PunchDraft& draft)
{
    Punch p;
    p.id = draft.id;
    p.kind = draft.kind;
    p.at = draft.at.toUTC();
    p.received = p.at;
    return p;
}

[[nodiscard]] QCoro::Task<void> sendPunch(std::shared_ptr<AttendanceBackend> backend, PunchDraft draft)
{
    auto sending = backend->command(calls::punch, draft.toJson());
    co_await std::move(sending);
}

// The view of one load: status, the clock button, the waiting drafts newest first, the head's punches.
class ClockContent : public ui::WatchedContent<Answer> {
public:
    ClockContent(ClockPage* page, QWidget* parent) : WatchedContent(parent), m_page(page)
    {
        setObjectName(QStringLiteral("clock-content"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_scroll = new ui::ScrollColumn(720, 0, false, this);
        m_scroll->setObjectName(QStringLiteral("clock-scroll"));
        layout->addWidget(m_scroll);
        QWidget* rows = m_scroll->content();
        m_status = new ui::ListTile(QString(), QString(), QString(), rows);
        m_status->setObjectName(QStringLiteral("clock-status"));
        m_scroll->column()->addWidget(m_status);
        m_scroll->column()->addSpacing(8);
        auto* buttonRow = new QWidget(rows);
        auto* buttonLayout = new QHBoxLayout(buttonRow);
        buttonLayout->setContentsMargins(ui::ListTile::kPaddingX, 0, ui::ListTile::kPaddingX, 0);
        m_button = new ui::AppButton(QString(), ui::AppButtonVariant::primary, ui::AppButtonSize::large, buttonRow);
        m_button->setObjectName(QStringLiteral("clock-button"));
        m_button->setExpand(true);
        buttonLayout->addWidget(m_button);
        m_scroll->column()->addWidget(buttonRow);
        m_scroll->column()->addWidget(person_ui::listRule());
        m_list = new QWidget(rows);
        m_listLayout = new QVBoxLayout(m_list);
        m_listLayout->setContentsMargins(0, 0, 0, 0);
        m_listLayout->setSpacing(0);
        m_scroll->column()->addWidget(m_list);
        m_scroll->column()->addStretch();
        connect(m_button, &ui::AppButton::clicked, this, [this] {
            if (!m_answer || m_page->isBusy())
                return;
            const QString kind = m_answer->clockedIn ? QStringLiteral("out") : QStringLiteral("in");
            fireAndForget(m_page->clock(kind, m_answer->policy), QStringLiteral("clock action"));
        });
    }

    void showValue(const Answer& answer) override
    {
        m_answer = answer;
        m_status->setIcon(answer.clockedIn ? QStringLiteral("work") : QStringLiteral("home"));
        m_status->setTitle(tAttendance(answer.clockedIn ? QStringLiteral("clock.atWork") : QStringLiteral("clock.notIn")));
        m_button->setLeadingIcon(answer.clockedIn ? QStringLiteral("logout") : QStringLiteral("login"));
        m_button->setLabel(tAttendance(answer.clockedIn ? QStringLiteral("clock.clockOut") : QStringLiteral("clock.clockIn")));
        clearRows(m_listLayout);
        for (auto d = answer.waiting.crbegin(); d != answer.waiting.crend(); ++d)
            m_listLayout->addWidget(new PunchTile(punchOf(*d), std::nullopt, true, m_list));
        for (const Punch& p : answer.punches)
            m_listLayout->addWidget(new PunchTile(p, std::nullopt, false, m_list));
        if (answer.punches.isEmpty() && answer.waiting.isEmpty())
            m_listLayout->addWidget(person_ui::emptyListLine(tAttendance(QStringLiteral("clock.empty")), QStringLiteral("clock-empty")));
        setBusy(m_page->isBusy());
    }

    void setBusy(bool busy) { m_button->setEnabled(!busy); }

private:
    ClockPage* m_page;
    ui::ScrollColumn* m_scroll;
    ui::ListTile* m_status;
    ui::AppButton* m_button;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    std::optional<Answer> m_answer;
};

} // namespace

ClockPage::ClockPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("clock-page"), tAttendance(QStringLiteral("clock.title")), false, parent),
      m_bindings(AttendanceBindings::of(scope)),
      m_store(scope.readShared(attendanceStoreProvider)),
      m_outbox(m_store)
{
    const auto action = [this](const char* name, const char* icon, const char* tooltip) {
        auto* button = new ui::AppIconButton(QString::fromLatin1(icon), ui::AppIconButtonVariant::ghost, this);
        button->setObjectName(QStringLiteral("clock-") + QLatin1String(name));
        button->setTooltip(tAttendance(QString::fromLatin1(tooltip)));
        const QString which = QString::fromLatin1(name);
        connect(button, &ui::AppIconButton::clicked, this, [this, which] { open(which); });
        appBar()->addAction(button);
    };
    action("requests", "edit_calendar", "clock.requests");
    if (m_bindings.backend->canManage()) {
        action("everyone", "group", "clock.everyone");
        action("locations", "place", "clock.locations");
    }
    action("refresh", "refresh", "clock.refresh");
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &ClockPage::reload);

    const QPointer<ClockPage> self(this);
    std::shared_ptr<AttendanceBackend> backend = m_bindings.backend;
    PunchOutbox outbox = m_outbox;
    m_view = new ui::Watched<Answer>(
        person_ui::headPolicy(attendanceFailures), [self, backend, outbox] { return read(self, backend, outbox); }, backend->changes(),
        [this](ui::Watched<Answer>::Reload) { return new ClockContent(this, this); }, this);
    m_view->setObjectName(QStringLiteral("clock-view"));
    setBody(m_view);
}

void ClockPage::reload()
{
    m_view->reload();
}

void ClockPage::open(const QString& which)
{
    if (which == QLatin1String("refresh"))
        reload();
    else if (which == QLatin1String("requests"))
        openPage(this, m_bindings, [](Container& scope) { return new MyRequestsPage(scope); });
    else if (which == QLatin1String("everyone"))
        openPage(this, m_bindings, [](Container& scope) { return new AttendancePage(scope); });
    else if (which == QLatin1String("locations"))
        openPage(this, m_bindings, [](Container& scope) { return new LocationsPage(scope); });
}

void ClockPage::setBusy(bool busy)
{
    m_busy = busy;
    if (auto* content = m_view ? static_cast<ClockContent*>(m_view->content()) : nullptr)
        content->setBusy(busy);
}

QCoro::Task<void> ClockPage::clock(QString kind, AttendancePolicy policy)
{
    return clockNow(QPointer<ClockPage>(this), std::move(kind), policy);
}

QCoro::Task<void> ClockPage::clockNow(QPointer<ClockPage> page, QString kind, AttendancePolicy policy)
{
    if (!page || page->m_busy)
        co_return;
    page->setBusy(true);
    std::shared_ptr<AttendanceBackend> backend = page->m_bindings.backend;
    PositionSourceRef source = page->m_bindings.position;
    std::shared_ptr<KeyValueStore> store = page->m_store;
    PunchOutbox outbox = page->m_outbox;
    std::exception_ptr failure;
    try {
        std::optional<PositionFix> fix;
        if (source) {
            auto asking = consented(page, store);
            const bool allowed = co_await std::move(asking);
            if (allowed) {
                auto reading = source->current();
                fix = co_await std::move(reading);
            }
        }
        if (!fix && policy.requireLocation && page)
            ui::showSnackbar(page, tAttendance(QStringLiteral("clock.noLocation")));
        std::optional<Json> position;
        if (fix)
            position = fix->toJson();
        auto adding = outbox.add(kind, QDateTime::currentDateTime(), position);
        co_await std::move(adding);
        auto flushing = flush(page, backend, outbox);
        co_await std::move(flushing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (page)
        page->setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
    if (page)
        page->reload();
}

QCoro::Task<bool> ClockPage::consented(QPointer<ClockPage> page, std::shared_ptr<KeyValueStore> store)
{
    auto reading = store->read(kConsentKey);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored == QStringLiteral("yes"))
        co_return true;
    if (!page)
        co_return false;
    auto asking = ui::showAppDialog(page, tAttendance(QStringLiteral("consent.title")), tAttendance(QStringLiteral("consent.text")),
                                    tAttendance(QStringLiteral("consent.allow")), tAttendance(QStringLiteral("consent.deny")));
    const bool allowed = co_await std::move(asking);
    if (!allowed)
        co_return false;
    auto writing = store->write(kConsentKey, QStringLiteral("yes"));
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<void> ClockPage::flush(QPointer<ClockPage> page, std::shared_ptr<AttendanceBackend> backend, PunchOutbox outbox)
{
    auto flushing = outbox.flush([backend](PunchDraft draft) { return sendPunch(backend, std::move(draft)); });
    const QList<RefusedDraft> refused = co_await std::move(flushing);
    if (!page)
        co_return;
    for (const RefusedDraft& r : refused)
        ui::showSnackbar(page, tAttendance(QStringLiteral("clock.refused"), {when(r.draft.at), r.failure.message()}));
}

QCoro::Task<ClockPage::Answer> ClockPage::read(QPointer<ClockPage> page, std::shared_ptr<AttendanceBackend> backend,
                                               PunchOutbox outbox)
{
    auto flushing = flush(page, backend, outbox);
    co_await std::move(flushing);
    auto reading = outbox.drafts();
    Answer answer;
    answer.waiting = co_await std::move(reading);
    std::exception_ptr failure;
    try {
        auto asking = backend->call(calls::me, Json::object());
        const Json me = co_await std::move(asking);
        json::asObject(me, "attendance.me");
        for (const Json& p : json::asArray(json::at(me, "punches"), "punches"))
            answer.punches.append(Punch::fromJson(p));
        answer.policy = AttendancePolicy::fromJson(json::getObject(me, "policy"));
        const Json* in = me.contains("in") ? &me["in"] : nullptr;
        answer.clockedIn = in && in->is_boolean() && in->get<bool>();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (answer.waiting.isEmpty())
            std::rethrow_exception(failure);
        // The head out of reach while punches wait: work from the drafts with the default policy.
        answer.punches.clear();
        answer.policy = AttendancePolicy{};
    }
    if (!answer.waiting.isEmpty())
        answer.clockedIn = answer.waiting.last().kind == QLatin1String("in");
    co_return answer;
}

} // namespace tarvo::attendance

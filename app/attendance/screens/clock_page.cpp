/*
 * Shows a person's own attendance and lets them clock in or out with one button. A press stores a
 * draft in the outbox, flushes the outbox to the head and then reloads; the load flushes again,
 * lists the drafts still waiting and asks the head for its punches. ui::Watched runs that load and
 * hands each Answer to ClockContent, which keeps the latest one to know the direction and policy
 * of the next press. The coroutines are static and work on a QPointer to the page and their own
 * copies of backend, store and outbox, so they can go on when the page is deleted during a wait.
 */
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
#include "ui/list_tile.h"
#include "ui/snackbar.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"

#include <QKeySequence>
#include <QHBoxLayout>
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

// The head's answer is not read. An exception from the wait passes on to whoever awaits this task,
// here the outbox's flush.
[[nodiscard]] QCoro::Task<void> sendPunch(std::shared_ptr<AttendanceBackend> backend, PunchDraft draft)
{
    auto sending = backend->command(calls::punch, draft.toJson());
    co_await std::move(sending);
}

// The view of one load: status, the clock button, then the record list of the waiting drafts
// newest first and the head's punches, known by the punch's id.
class ClockContent : public ui::WatchedContent<Answer> {
public:
    // Builds the widgets once with empty texts; showValue() fills them from each answer.
    ClockContent(ClockPage* page, QWidget* parent) : WatchedContent(parent), m_page(page)
    {
        setObjectName(QStringLiteral("clock-content"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The status and the button stay in place above the list, centred as wide as its rows.
        auto* band = new QHBoxLayout;
        band->setContentsMargins(0, 0, 0, 0);
        auto* header = new QWidget(this);
        header->setObjectName(QStringLiteral("clock-header"));
        header->setMaximumWidth(person_ui::kListColumnWidth);
        auto* column = new QVBoxLayout(header);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(0);
        m_status = new ui::ListTile(QString(), QString(), QString(), header);
        m_status->setObjectName(QStringLiteral("clock-status"));
        column->addWidget(m_status);
        column->addSpacing(8);
        auto* buttonRow = new QWidget(header);
        auto* buttonLayout = new QHBoxLayout(buttonRow);
        buttonLayout->setContentsMargins(ui::ListTile::kPaddingX, 0, ui::ListTile::kPaddingX, 0);
        m_button = new ui::AppButton(QString(), ui::AppButtonVariant::primary, ui::AppButtonSize::large, buttonRow);
        m_button->setObjectName(QStringLiteral("clock-button"));
        m_button->setExpand(true);
        buttonLayout->addWidget(m_button);
        column->addWidget(buttonRow);
        column->addSpacing(8);
        column->addWidget(person_ui::listRule());
        // Spare width goes to the sides only once the header is as wide as it grows.
        band->addStretch(1);
        band->addWidget(header, 1000);
        band->addStretch(1);
        layout->addLayout(band);
        auto* rows = new QWidget(this);
        m_list = person_ui::recordList(rows, QStringLiteral("clock-list"));
        layout->addWidget(rows, 1);
        connect(m_button, &ui::AppButton::clicked, this, [this] {
            // Without an answer neither the direction nor the policy is known, so such a press
            // does nothing.
            if (!m_answer || m_page->isBusy())
                return;
            const QString kind = m_answer->clockedIn ? QStringLiteral("out") : QStringLiteral("in");
            fireAndForget(m_page->clock(kind, m_answer->policy), QStringLiteral("clock action"));
        });
    }

    void showValue(const Answer& answer) override
    {
        // The click handler takes the next press's direction and policy from this copy.
        m_answer = answer;
        m_status->setIcon(answer.clockedIn ? QStringLiteral("work") : QStringLiteral("home"));
        m_status->setTitle(tAttendance(answer.clockedIn ? QStringLiteral("clock.atWork") : QStringLiteral("clock.notIn")));
        m_button->setLeadingIcon(answer.clockedIn ? QStringLiteral("logout") : QStringLiteral("login"));
        m_button->setLabel(tAttendance(answer.clockedIn ? QStringLiteral("clock.clockOut") : QStringLiteral("clock.clockIn")));
        QList<ui::KeyedRow> rows;
        // The drafts come oldest first, so they are walked backwards: drafts made at 8:00 and
        // 12:00 are listed as 12:00, 8:00, above the head's punches.
        for (auto d = answer.waiting.crbegin(); d != answer.waiting.crend(); ++d)
            rows.append(attendanceRow(QStringLiteral("draft:") + d->id, punchLines(punchOf(*d), std::nullopt, true)));
        // A punch and a draft can share an id; the prefixes keep their row keys apart, as
        // "draft:42" and "punch:42".
        for (const Punch& p : answer.punches)
            rows.append(attendanceRow(QStringLiteral("punch:") + p.id, punchLines(p, std::nullopt, false)));
        if (answer.punches.isEmpty() && answer.waiting.isEmpty())
            rows.append(ui::noteRow(QStringLiteral("clock-empty"), tAttendance(QStringLiteral("clock.empty"))));
        m_list->showRows(std::move(rows));
        // An answer can arrive while a punch is running, so the button takes its state from the
        // page and is not simply enabled.
        setBusy(m_page->isBusy());
    }

    void setBusy(bool busy) { m_button->setEnabled(!busy); }

private:
    // A plain pointer is enough: the page makes this content as its own child, so the content goes
    // no later than the page.
    ClockPage* m_page;
    ui::ListTile* m_status;
    ui::AppButton* m_button;
    ui::TileListView* m_list;
    std::optional<Answer> m_answer;
};

} // namespace

// The outbox is built from m_store, so m_store has to stay declared before m_outbox.
ClockPage::ClockPage(Container& scope, QWidget* parent)
    : AttendanceFrame(QStringLiteral("clock-page"), tAttendance(QStringLiteral("clock.title")), false, parent),
      m_bindings(AttendanceBindings::of(scope)),
      m_store(scope.readShared(attendanceStoreProvider)),
      m_outbox(m_store)
{
    // Adds one button to the bar. `name` is both the end of the object name ("clock-requests") and
    // the word given to open(), so a new name here needs a branch there.
    const auto action = [this](const char* name, const char* icon, const char* tooltip) {
        auto* button = new ui::AppIconButton(QString::fromLatin1(icon), ui::AppIconButtonVariant::ghost, this);
        button->setObjectName(QStringLiteral("clock-") + QLatin1String(name));
        button->setTooltip(tAttendance(QString::fromLatin1(tooltip)));
        const QString which = QString::fromLatin1(name);
        connect(button, &ui::AppIconButton::clicked, this, [this, which] { open(which); });
        appBar()->addAction(button);
    };
    action("requests", "edit_calendar", "clock.requests");
    // Asked once, while the page is built: a right that changes later neither adds nor removes
    // these buttons on an open page.
    if (m_bindings.backend->canManage()) {
        action("everyone", "group", "clock.everyone");
        action("locations", "place", "clock.locations");
    }
    action("refresh", "refresh", "clock.refresh");
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 reloads only while the focus is on this page or one of its children, not from elsewhere
    // in the window.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &ClockPage::reload);

    // The load below captures these copies instead of `this`, because it may still be waiting when
    // the page is deleted.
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

// "refresh" reloads in place, the other known words push a page, and an unknown word does nothing.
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

// Sets the flag and passes it to the button. Before the view has any content the flag alone is
// set, and showValue() applies it later. The cast holds because the view's builder makes nothing
// but ClockContent.
void ClockPage::setBusy(bool busy)
{
    m_busy = busy;
    if (auto* content = m_view ? static_cast<ClockContent*>(m_view->content()) : nullptr)
        content->setBusy(busy);
}

// Not a coroutine itself: it hands over to a static one, so that no running action depends on a
// bare `this`.
QCoro::Task<void> ClockPage::clock(QString kind, AttendancePolicy policy)
{
    return clockNow(QPointer<ClockPage>(this), std::move(kind), policy);
}

// Runs one press: consent and position, the draft, the flush, the reload. The page may be gone
// after any wait, so it is checked before each use; the draft is still stored and sent without it.
QCoro::Task<void> ClockPage::clockNow(QPointer<ClockPage> page, QString kind, AttendancePolicy policy)
{
    // No wait lies between this check and setBusy(true), so two presses cannot both get through.
    if (!page || page->m_busy)
        co_return;
    page->setBusy(true);
    // Copied before the first wait, since the page's members cannot be reached once it is gone.
    std::shared_ptr<AttendanceBackend> backend = page->m_bindings.backend;
    PositionSourceRef source = page->m_bindings.position;
    std::shared_ptr<KeyValueStore> store = page->m_store;
    PunchOutbox outbox = page->m_outbox;
    std::exception_ptr failure;
    try {
        std::optional<PositionFix> fix;
        // Without a position source the person is not asked for consent and the punch carries no
        // position.
        if (source) {
            auto asking = consented(page, store);
            const bool allowed = co_await std::move(asking);
            if (allowed) {
                auto reading = source->current();
                fix = co_await std::move(reading);
            }
        }
        // A missing position does not stop the punch; the person is told when the policy asks for
        // one, and the draft is added without it.
        if (!fix && policy.requireLocation && page)
            ui::showSnackbar(page, tAttendance(QStringLiteral("clock.noLocation")));
        std::optional<Json> position;
        if (fix)
            position = fix->toJson();
        // The draft goes into the outbox before anything is sent, so a punch the head cannot be
        // reached for stays there for a later flush.
        auto adding = outbox.add(kind, QDateTime::currentDateTime(), position);
        co_await std::move(adding);
        auto flushing = flush(page, backend, outbox);
        co_await std::move(flushing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The button is freed after success and failure alike, and only then does a failure go on to
    // the caller. The reload follows success only.
    if (page)
        page->setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
    if (page)
        page->reload();
}

// Only a "yes" is stored. A refusal writes nothing, so the next punch asks again.
QCoro::Task<bool> ClockPage::consented(QPointer<ClockPage> page, std::shared_ptr<KeyValueStore> store)
{
    auto reading = store->read(kConsentKey);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored == QStringLiteral("yes"))
        co_return true;
    // With no page there is nowhere to show the question, which counts as no consent for this
    // punch.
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

// Sends the waiting drafts and shows one snackbar for each the head refused, with its time and the
// reason. If the page goes meanwhile, the sending still finishes and the notices are dropped.
QCoro::Task<void> ClockPage::flush(QPointer<ClockPage> page, std::shared_ptr<AttendanceBackend> backend, PunchOutbox outbox)
{
    auto flushing = outbox.flush([backend](PunchDraft draft) { return sendPunch(backend, std::move(draft)); });
    const QList<RefusedDraft> refused = co_await std::move(flushing);
    if (!page)
        co_return;
    for (const RefusedDraft& r : refused)
        ui::showSnackbar(page, tAttendance(QStringLiteral("clock.refused"), {when(r.draft.at), r.failure.message()}));
}

// Flushes before asking the head, so that a punch it has just accepted can come back in its list
// instead of as a waiting draft.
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
        const OwnAttendance own = OwnAttendance::fromJson(me);
        answer.punches = own.punches;
        answer.policy = own.policy;
        answer.clockedIn = own.in;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // With no drafts there is nothing to show in place of the head's answer, so the failure
        // goes to the view.
        if (answer.waiting.isEmpty())
            std::rethrow_exception(failure);
        // The head out of reach while punches wait: work from the drafts with the default policy.
        answer.punches.clear();
        answer.policy = AttendancePolicy{};
    }
    // The head's state leaves out what still waits, so the newest draft decides: if the head says
    // "in" but the last draft is "out", the person counts as clocked out and the button offers to
    // clock in.
    if (!answer.waiting.isEmpty())
        answer.clockedIn = answer.waiting.last().kind == QLatin1String("in");
    co_return answer;
}

} // namespace tarvo::attendance

#include "moc_clock_page.cpp"

/*
 * Shows how many records are still unsent and lets the till leave only once that count is known to
 * be zero. Syncing and leaving share the busy flag, so neither starts while it is set. readCount
 * copies the count into m_unsent and refresh derives the status line and both buttons from it. The
 * count is read at construction and after an awaited sync, so between those the page shows the
 * last reading.
 */
#include "pos_till/screens/till_rejoin_page.h"

#include "core/async.h"
#include "pos_till/screens/till_page_frame.h"
#include "pos_till/till_strings.h"
#include "pos_till/till_sync.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tarvo::till {

namespace {

// One attempt of the sync; its outcome is the sync's to report.
QCoro::Task<void> attemptOf(TillSync* sync)
{
    auto syncing = sync->syncNow();
    co_await std::move(syncing);
}

} // namespace

QCoro::Task<bool> confirmTillUnlink(QWidget* context)
{
    auto asking = ui::showAppDialog(context, t("rejoin.confirmTitle"), t("rejoin.confirmText"), t("rejoin.leave"),
                                    t("rejoin.cancel"));
    co_return co_await std::move(asking);
}

RejoinSync RejoinSync::of(TillSync& sync)
{
    // The lambdas are matched to RejoinSync's fields by position, so their order must follow the
    // struct. They hold a reference, so each call asks the live sync.
    return RejoinSync{[&sync] { return attemptOf(&sync); }, [&sync] { return sync.unsent(); },
                      [&sync] { return sync.lastReport(); }};
}

TillRejoinPage::TillRejoinPage(RejoinSync sync, LeaveAction onLeave, Confirm confirm, QWidget* parent)
    : QWidget(parent), m_syncer(std::move(sync)), m_onLeave(std::move(onLeave)), m_confirm(std::move(confirm))
{
    // Calling an empty std::function throws, so leave() relies on this fallback.
    if (!m_confirm)
        m_confirm = confirmTillUnlink;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new TillPageFrame(t("rejoin.title"), true, this);
    connect(m_frame, &TillPageFrame::backRequested, this, &TillRejoinPage::backRequested);
    outer->addWidget(m_frame);
    QVBoxLayout* body = m_frame->body();

    auto* explanation = new ui::AppText(t("rejoin.explanation"), ui::textStyles().bodyMedium,
                                        &theme::ColorTokens::foreground);
    explanation->setWrap(true);
    body->addWidget(explanation);
    body->addSpacing(16);
    m_status = new ui::AppText(QString(), ui::textStyles().bodyMedium.withWeight(600), &theme::ColorTokens::foreground);
    m_status->setWrap(true);
    body->addWidget(m_status);
    body->addSpacing(16);
    m_sync = new ui::AppButton(t("rejoin.sync"), ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
    m_sync->setLeadingIcon(QStringLiteral("sync"));
    m_sync->setExpand(true);
    connect(m_sync, &ui::AppButton::clicked, this, [this] { fireAndForget(syncNow(), QStringLiteral("sync the till")); });
    body->addWidget(m_sync);
    body->addSpacing(12);
    m_leave = new ui::AppButton(t("rejoin.leave"), ui::AppButtonVariant::primary, ui::AppButtonSize::medium);
    m_leave->setExpand(true);
    connect(m_leave, &ui::AppButton::clicked, this, [this] { fireAndForget(leave(), QStringLiteral("leave the company")); });
    body->addWidget(m_leave);
    body->addStretch(1);
    // Fills the status line, empty until now, and needs both buttons to exist because it ends in
    // refresh.
    readCount();
}

QCoro::Task<void> TillRejoinPage::syncNow()
{
    if (m_busy)
        co_return;
    QPointer<TillRejoinPage> self(this);
    m_busy = true;
    refresh();
    // A failed attempt is reported by the sync's statuses; the page reads the count either way.
    auto syncing = m_syncer.syncNow();
    co_await std::move(syncing);
    if (!self)
        co_return;
    // Cleared before readCount, whose refresh enables the buttons from this flag.
    m_busy = false;
    readCount();
}

QCoro::Task<void> TillRejoinPage::leave()
{
    // An empty optional compares unequal to 0, so an unknown count stops here just as 3 does; only
    // a known 0 goes on to the question.
    if (m_busy || m_unsent != 0)
        co_return;
    QPointer<TillRejoinPage> self(this);
    auto asking = m_confirm(this);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    m_busy = true;
    refresh();
    // Busy stays set: on success the host replaces the application, on failure the user leaves the page.
    auto leaving = m_onLeave();
    // No member is touched after this await, because the host may have removed the page by then.
    co_await std::move(leaving);
}

void TillRejoinPage::readCount()
{
    m_unsent = m_syncer.unsent();
    refresh();
}

void TillRejoinPage::refresh()
{
    // This tests for a missing count, not for zero: an optional holding 0 counts as true and
    // reaches the next branch, and 3 reaches the last.
    if (!m_unsent)
        m_status->setText(t("rejoin.notSynced"));
    else if (*m_unsent == 0)
        m_status->setText(t("rejoin.allSent"));
    else
        m_status->setText(TillStrings::instance().unsentCount(*m_unsent));
    m_sync->setEnabled(!m_busy);
    // An unknown count is not equal to 0, so it keeps Leave disabled, the same rule leave()
    // applies.
    m_leave->setEnabled(!m_busy && m_unsent == 0);
}

} // namespace tarvo::till

#include "moc_till_rejoin_page.cpp"

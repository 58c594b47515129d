#include "leave/screens/ask_form.h"
#include "leave/leave_log.h"
#include "leave/screens/person_feature.h"
#include "person_ui/feature_policies.h"

#include "leave/leave_reads.h"
#include "leave/leave_strings.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_select.h"
#include "ui/guard.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/switch_row.h"

#include "core/async.h"
#include "core/local_dates.h"

#include <QVBoxLayout>

namespace tarvo::leave {

namespace {
// How far back and ahead leave may be asked for.
constexpr qint64 kDaysBack = 7;
constexpr qint64 kDaysAhead = 365;
} // namespace

AskForm::AskForm(std::shared_ptr<LeaveBackend> backend, QList<LeaveType> types, QWidget* parent)
    : ui::FormDialog(tLeave(QStringLiteral("ask.title")), parent), m_backend(std::move(backend)),
      m_types(std::move(types))
{
    setObjectName(QStringLiteral("leave-ask-form"));
    setPreferredWidth(440);
    m_type = defaultTypeId(m_types);

    m_typeSelect = new ui::AppSelect<LeaveType>(tLeave(QStringLiteral("ask.type")), QString(),
                                                [](const LeaveType& type) { return type.name; });
    m_typeSelect->setObjectName(QStringLiteral("leave-ask-type"));
    m_typeSelect->setOptions(std::vector<LeaveType>(m_types.begin(), m_types.end()));
    for (const LeaveType& type : m_types) {
        if (type.id == m_type)
            m_typeSelect->setValue(type);
    }
    m_typeSelect->setOnChanged([this](const LeaveType& type) {
        m_type = type.id;
        refresh();
    });
    body()->addWidget(m_typeSelect);

    m_dates = new ui::ListTile(QStringLiteral("date_range"), tLeave(QStringLiteral("ask.pickDates")));
    m_dates->setObjectName(QStringLiteral("leave-ask-dates"));
    m_dates->setTappable(true);
    connect(m_dates, &ui::ListTile::clicked, this, &AskForm::pickDates);
    body()->addWidget(m_dates);

    m_half = new ui::SwitchRow(tLeave(QStringLiteral("ask.half")));
    m_half->setObjectName(QStringLiteral("leave-ask-half"));
    body()->addWidget(m_half);

    m_reason = new ui::AppField(tLeave(QStringLiteral("ask.reason")));
    m_reason->setObjectName(QStringLiteral("leave-ask-reason"));
    connect(m_reason, &ui::AppField::submitted, this, &AskForm::send);
    body()->addWidget(m_reason);

    m_cancel = addAction(tLeave(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("leave-ask-cancel"));
    m_send = addAction(tLeave(QStringLiteral("common.send")), ui::AppButtonVariant::primary);
    m_send->setObjectName(QStringLiteral("leave-ask-send"));
    connect(m_cancel, &ui::AppButton::clicked, this, &AskForm::cancel);
    connect(m_send, &ui::AppButton::clicked, this, &AskForm::send);
    refresh();
}

void AskForm::refresh()
{
    if (m_range) {
        m_dates->setTitle(formatDateRange(m_range->first, m_range->last));
    } else {
        m_dates->setTitle(tLeave(QStringLiteral("ask.pickDates")));
    }
    m_half->setVisible(m_range && m_range->first == m_range->last);
    m_send->setEnabled(m_type.has_value() && m_range.has_value());
}

void AskForm::setRange(const ui::DateRange& range)
{
    m_range = range;
    refresh();
}

void AskForm::pickDates()
{
    fireAndForget(runPick(QPointer<AskForm>(this)), QStringLiteral("Pick leave days"));
}

QCoro::Task<void> AskForm::runPick(QPointer<AskForm> self)
{
    const QDate today = localToday();
    auto picking = ui::showDateRangePicker(self, today.addDays(-kDaysBack), today.addDays(kDaysAhead),
                                           ui::DatePickerTexts{tLeave(QStringLiteral("ask.pickDates")),
                                                               tLeave(QStringLiteral("common.cancel")),
                                                               tLeave(QStringLiteral("common.choose"))});
    const std::optional<ui::DateRange> range = co_await std::move(picking);
    if (self && range)
        self->setRange(*range);
}

void AskForm::send()
{
    if (!m_send->isEnabled() || !m_type || !m_range)
        return;
    Json args = requestArgs(*m_type, m_range->first, m_range->last, m_half->isChecked(), m_reason->text());
    fireAndForget(runSend(QPointer<AskForm>(this), m_backend, m_sent, std::move(args)), QStringLiteral("Ask for leave"));
}

QCoro::Task<qsizetype> AskForm::countSame(std::shared_ptr<LeaveBackend> backend, Json args)
{
    auto reading = readOverview(std::move(backend));
    const LeaveOverview mine = co_await std::move(reading);
    co_return sameRequests(mine.requests, args);
}

QCoro::Task<void> AskForm::runSend(QPointer<AskForm> self, std::shared_ptr<LeaveBackend> backend,
                                   std::shared_ptr<person_ui::SendOnceState> sent, Json args)
{
    std::function<QCoro::Task<qsizetype>()> count = [backend, args] { return countSame(backend, args); };
    std::function<QCoro::Task<void>()> send = [backend, args] {
        return sendCommand(backend, QStringLiteral("leave.request"), args);
    };
    std::function<QCoro::Task<void>()> action = [sent, args, count, send] { return person_ui::sendOnce(sent, args, count, send); };
    auto guarding = ui::guard(QPointer<QWidget>(self.data()), std::move(action), person_ui::headPolicy(leaveFailures));
    const bool taken = co_await std::move(guarding);
    if (taken && self && self->m_closer)
        self->m_closer->close(true);
}

void AskForm::cancel()
{
    if (m_closer)
        m_closer->dismiss();
}

QCoro::Task<bool> showAskForm(QPointer<QWidget> context, std::shared_ptr<LeaveBackend> backend, QList<LeaveType> types)
{
    if (!context)
        co_return false;
    auto* form = new AskForm(std::move(backend), std::move(types));
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(480, QStringLiteral("leave-ask-route")));
    const std::optional<bool> sent = co_await std::move(showing);
    co_return sent.value_or(false);
}

} // namespace tarvo::leave

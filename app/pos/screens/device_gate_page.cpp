/*
 * Shows how far the till's registration has come and keeps pushing it on until the device is
 * ready. rebuild() redraws the changing parts from the controller's state and m_error; it runs on
 * the controller's changed signal and after each change of m_error. startRegistration() lets one
 * start run at a time behind m_busy, while the timer's recheck() works beside it without touching
 * that flag. The coroutines are static and hold the page through a QPointer, so they can end after
 * the page is gone.
 */
#include "pos/screens/device_gate_page.h"

#include "core/async.h"
#include "pos/device_controller.h"
#include "pos/labels.h"
#include "pos/pos_strings.h"
#include "pos/screens/callout.h"
#include "pos/screens/gate_scaffold.h"
#include "pos/screens/pos_widgets.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
// The title and subtitle are text keys, which rebuild() passes through t(). The accent names a
// theme colour instead of holding one, so the colour itself is looked up later from the current
// theme.
struct HeaderLook {
    QString icon;
    theme::ColorToken accent;
    const char* title;
    const char* subtitle;
};

HeaderLook headerFor(const std::optional<PosDeviceRegistration>& registration)
{
    // No registration at all is a different case from PosDeviceState::unknown: the look differs,
    // although both use the subtitle key device.enrolling.
    if (!registration)
        return {QStringLiteral("cloud_sync"), &theme::ColorTokens::mutedForeground, "device.settingUp", "device.enrolling"};
    switch (registration->state) {
    case PosDeviceState::unknown:
        return {QStringLiteral("help_outline"), &theme::ColorTokens::warning, "device.notEnrolled", "device.enrolling"};
    case PosDeviceState::provisioning:
        return {QStringLiteral("hourglass_empty"), &theme::ColorTokens::warning, "device.waiting", "device.waitingHint"};
    case PosDeviceState::active:
        return {QStringLiteral("check_circle_outline"), &theme::ColorTokens::success, "device.ready", "device.readyHint"};
    case PosDeviceState::inactive:
        return {QStringLiteral("pause_circle_outline"), &theme::ColorTokens::destructive, "device.deactivated",
                "device.deactivatedHint"};
    case PosDeviceState::retired:
        return {QStringLiteral("block"), &theme::ColorTokens::destructive, "device.retired", "device.retiredHint"};
    // Leaves the switch for the link_off look below, which also catches a value that has no case.
    // As there is no default, a compiler that checks switches can point out a state added later.
    case PosDeviceState::unbound:
        break;
    }
    return {QStringLiteral("link_off"), &theme::ColorTokens::warning, "device.notFound", "device.notFoundHint"};
}

} // namespace

DeviceGatePage::DeviceGatePage(PosDeviceController& device, std::chrono::milliseconds recheckInterval,
                               QWidget* parent)
    : QWidget(parent), m_device(&device)
{
    setObjectName(QStringLiteral("device-gate-page"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Empty for now; the first rebuild() at the end of the constructor fills in the icon, the
    // texts and the accent.
    m_header = new PosGateHeader(QString(), QString(), QString());
    column->addWidget(m_header);

    auto* body = new QVBoxLayout;
    const int pad = space(posSpacing().xl);
    body->setContentsMargins(pad, pad, pad, pad);
    body->setSpacing(space(posSpacing().md));

    m_codeBlock = new QWidget;
    auto* codeColumn = new QVBoxLayout(m_codeBlock);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(space(posSpacing().xxs));
    auto* caption = new ui::AppText(t("device.code"), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    caption->setAlignment(Qt::AlignCenter);
    codeColumn->addWidget(caption);
    theme::TextStyle codeStyle = ui::textStyles().headlineMedium.withWeight(800);
    codeStyle.letterSpacing = 4;
    m_code = new ui::AppText(QString(), codeStyle, &theme::ColorTokens::foreground);
    m_code->setObjectName(QStringLiteral("device-code"));
    m_code->setAlignment(Qt::AlignCenter);
    codeColumn->addWidget(m_code);
    body->addWidget(m_codeBlock);

    m_waiting = new QWidget;
    m_waiting->setObjectName(QStringLiteral("device-waiting"));
    auto* waitColumn = new QVBoxLayout(m_waiting);
    waitColumn->setContentsMargins(0, 0, 0, 0);
    waitColumn->setSpacing(space(posSpacing().xs));
    auto* waitRow = new QHBoxLayout;
    waitRow->setSpacing(space(posSpacing().xs));
    waitRow->addStretch(1);
    waitRow->addWidget(new PosSpinner(16));
    waitRow->addWidget(new ui::AppText(t("device.checking"), ui::textStyles().bodyMedium,
                                       &theme::ColorTokens::mutedForeground));
    waitRow->addStretch(1);
    waitColumn->addLayout(waitRow);
    auto* hint = new ui::AppText(t("device.autoContinue"), ui::textStyles().bodySmall,
                                 &theme::ColorTokens::mutedForeground);
    hint->setWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    waitColumn->addWidget(hint);
    body->addWidget(m_waiting);

    // Keeps the callout's place at the end of the column, since the callout itself is created and
    // removed again by rebuild().
    m_calloutSlot = new QWidget;
    auto* slotLayout = new QVBoxLayout(m_calloutSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_calloutSlot);
    column->addLayout(body);

    m_scaffold = new PosGateScaffold(content, PosGateScaffold::kDeviceAndPinWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // Connected only once the widgets exist, because rebuild() uses the header, code, waiting line
    // and callout slot without null checks.
    connect(m_device, &PosDeviceController::changed, this, &DeviceGatePage::rebuild);
    rebuild();
    // Started once the page is in place, so a registration that is ready at once moves the
    // router on after the page was built, not while it is being built.
    m_busy = true;
    // Until this fires the page counts as busy, so a call to startRegistration() does nothing. The
    // flag has to drop first in here, or the page's own first start would be turned away as well.
    // With the page as context, Qt drops the call if the page is destroyed sooner.
    QTimer::singleShot(0, this, [this] {
        m_busy = false;
        startRegistration();
    });
    m_timer.setInterval(recheckInterval);
    connect(&m_timer, &QTimer::timeout, this, &DeviceGatePage::recheck);
    m_timer.start();
}

DeviceGatePage::~DeviceGatePage() = default;

void DeviceGatePage::rebuild()
{
    const auto& registration = m_device->state();
    const HeaderLook look = headerFor(registration);
    m_header->set(look.icon, t(look.title), t(look.subtitle), look.accent);
    const bool hasCode = registration && !registration->terminalCode.isEmpty();
    m_code->setText(hasCode ? registration->terminalCode : QString());
    m_codeBlock->setVisible(hasCode);
    // An error swaps the waiting line for the callout, and a ready device hides the line too.
    m_waiting->setVisible(!m_error && !m_device->isReady());
    if (m_callout) {
        // Its own button may be what asked for this rebuild.
        m_callout->hide();
        // Leaving the slot at once frees the place for a new callout, while deleteLater() keeps
        // the old object alive until the click handler that may be running has returned.
        m_callout->setParent(nullptr);
        m_callout->deleteLater();
        m_callout = nullptr;
    }
    if (m_error) {
        m_callout = new PosCallout(ui::StatusTone::danger, t("device.unreachable"), *m_error, QStringLiteral("wifi_off"),
                                   t("common.tryAgain"), [this] { startRegistration(); });
        m_callout->setObjectName(QStringLiteral("device-error"));
        m_calloutSlot->layout()->addWidget(m_callout);
    }
    m_calloutSlot->setVisible(m_error.has_value());
}

void DeviceGatePage::startRegistration()
{
    if (m_busy)
        return;
    m_busy = true;
    // Cleared before rebuild(), so the old callout goes away for as long as the new start runs.
    m_error.reset();
    rebuild();
    fireAndForget(runStart(QPointer<DeviceGatePage>(this), m_device), QStringLiteral("Device gate start"));
}

// Takes the controller as a plain pointer, so a start goes on even when the page is destroyed
// meanwhile; the controller has to live until it ends.
QCoro::Task<void> DeviceGatePage::runStart(QPointer<DeviceGatePage> self, PosDeviceController* device)
{
    std::exception_ptr failure;
    try {
        auto starting = device->start();
        co_await std::move(starting);
    } catch (...) {
        // Kept for later so that success and failure leave by the same path: self must be checked
        // before either of them touches the page.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->m_error = posFailureMessage(failure);
    self->m_busy = false;
    self->rebuild();
}

void DeviceGatePage::recheck()
{
    // The timer is never stopped, so once the device is ready its ticks simply end here.
    if (m_device->isReady())
        return;
    fireAndForget(runRecheck(QPointer<DeviceGatePage>(this), m_device), QStringLiteral("Device gate re-check"));
}

QCoro::Task<void> DeviceGatePage::runRecheck(QPointer<DeviceGatePage> self, PosDeviceController* device)
{
    try {
        // Without a state there is nothing to tick, so the whole start is run again. For example,
        // a first start that fails and leaves the state empty shows the error; at the default
        // interval this tries again within 15 s, and a success removes the callout without a tap.
        if (!device->state()) {
            auto starting = device->start();
            co_await std::move(starting);
        } else {
            auto ticking = device->tick();
            co_await std::move(ticking);
        }
    } catch (...) {
        co_return; // a failed re-check is dropped; the next tick tries again
    }
    // Only an old error needs clearing here; changes of the device's state reach the page through
    // the changed signal.
    if (self && self->m_error) {
        self->m_error.reset();
        self->rebuild();
    }
}

} // namespace tarvo::pos

#include "moc_device_gate_page.cpp"

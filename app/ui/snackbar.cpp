/*
 * Shows one snackbar at a time for the whole application. showSnackbar() clears the shared slot,
 * gives a new bar and a placement function to the overlay host, and starts a timer; both the timer
 * and the action end in dismissSnackbar(). The bar places its children by hand, and measuring and
 * placing both use textWidth(), so the text wraps the same way in both.
 */
#include "ui/snackbar.h"

#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/toast.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace tarvo::ui {

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kActionGap = 8;

// Guarded pointers, because the bar can be destroyed along with its window; the timer is the bar's
// child and goes with it. Both then read as null.
struct SnackbarSlot {
    QPointer<Snackbar> bar;
    QPointer<QTimer> timer;
};

SnackbarSlot& slot()
{
    static SnackbarSlot s;
    return s;
}

} // namespace

Snackbar::Snackbar(const QString& message, SnackbarAction action, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("snackbar"));
    setAccessibleName(message);
    setAccessibleDescription(QStringLiteral("alert"));
    m_text = new AppText(message, textStyles().bodyMedium, &theme::ColorTokens::background, this);
    m_text->setObjectName(QStringLiteral("snackbar-message"));
    m_text->setWrap(true);
    if (action.isSet()) {
        // A tinted pill: its own light surface keeps it readable on the inverse bar.
        m_action = new AppButton(action.label, AppButtonVariant::tint, AppButtonSize::small, this);
        m_action->setObjectName(QStringLiteral("snackbar-action"));
        // The signal comes first but only schedules the dismissal, so the bar is still there when
        // the action starts to run.
        connect(m_action, &AppButton::clicked, this, [this, run = action.run] {
            emit actionTriggered();
            run();
        });
    }
}

QString Snackbar::message() const
{
    return m_text->text();
}

int Snackbar::textWidth(int width) const
{
    // A 560 wide bar leaves 528 for the text; an 80 wide button and its gap reduce that to 440.
    // The lower limit of 1 keeps the width positive in a very narrow window.
    const int action = m_action ? m_action->sizeHint().width() + kActionGap : 0;
    return std::max(1, width - 2 * kPaddingX - action);
}

QSize Snackbar::sizeHint() const
{
    return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

int Snackbar::heightForWidth(int width) const
{
    const int text = m_text->heightForWidth(textWidth(width));
    const int action = m_action ? m_action->sizeHint().height() : 0;
    return std::max(std::max(text, action) + 2 * kPaddingY, 48);
}

void Snackbar::resizeEvent(QResizeEvent*)
{
    const int w = textWidth(width());
    const int h = m_text->heightForWidth(w);
    m_text->setGeometry(kPaddingX, (height() - h) / 2, w, h);
    if (m_action) {
        const QSize size = m_action->sizeHint();
        // The button reaches 8 pixels into the end padding. In a 560 wide bar an 80 wide button
        // spans 472 to 552, which leaves 16 after text that ends at 456.
        m_action->setGeometry(width() - kPaddingX + 8 - size.width(), (height() - size.height()) / 2, size.width(),
                              size.height());
    }
}

void Snackbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), 8), schemeFor(this).inverseSurface);
}

Snackbar* currentSnackbar()
{
    return slot().bar;
}

void dismissSnackbar()
{
    SnackbarSlot& s = slot();
    // Stopped first, since the timer lives until the deferred deletion of its bar and could
    // otherwise still fire.
    if (s.timer)
        s.timer->stop();
    s.timer = nullptr;
    if (s.bar) {
        s.bar->hide();
        s.bar->deleteLater();
    }
    s.bar = nullptr;
}

void showSnackbar(QWidget* context, const QString& message, SnackbarAction action, std::chrono::milliseconds duration)
{
    OverlayHost* host = OverlayHost::of(context);
    // Must come before the slot is filled, or it would remove the new bar.
    dismissSnackbar();
    auto* bar = new Snackbar(message, std::move(action));
    SnackbarSlot& s = slot();
    s.bar = bar;
    // The zero timer waits for the event loop, so the bar is not hidden inside its own button's
    // click.
    QObject::connect(bar, &Snackbar::actionTriggered, bar, [] { QTimer::singleShot(0, [] { dismissSnackbar(); }); });
    QPointer<Snackbar> weak = bar;
    QPointer<OverlayHost> weakHost = host;
    // The host keeps this function, so it holds weak pointers and returns an empty rectangle once
    // the bar is gone. In a 400 by 800 window with no insets the bar is 368 wide, starts at x 16
    // and ends at y 784.
    host->addFloating(bar, [weak, weakHost](const QSize& window) {
        if (!weak)
            return QRect();
        const int width = std::min(Snackbar::kMaxWidth, window.width() - 2 * Snackbar::kMargin);
        const int height = weak->heightForWidth(width);
        const int inset = weakHost ? weakHost->bottomBarInset() : 0;
        const int bottom = window.height() - Snackbar::kMargin - inset - static_cast<int>(OverlayHost::keyboardInset());
        return QRect((window.width() - width) / 2, bottom - height, width, height);
    });
    // As a child of the bar, the timer cannot outlive it and dismiss a later snackbar.
    auto* timer = new QTimer(bar);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [] { dismissSnackbar(); });
    timer->start(readingTime(message, duration));
    s.timer = timer;
}

} // namespace tarvo::ui

#include "moc_snackbar.cpp"

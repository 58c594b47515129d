/*
 * Swaps one widget at a time into a stacked layout, a spinner, the application's screens or a lock
 * page, by the latest answer to the device-keys "support" question. A request enters through
 * check(), which starts the runChecks() coroutine or marks the running one to repeat. Each answer
 * goes to apply(), which builds a page only when the availability changes and hands it to
 * showPage(). The pointers to the lock page's labels and button are null while another page is up,
 * so a locale change can tell whether there is text to update.
 */
#include "device_keys/screen_lock/require_screen_lock.h"

#include "core/async.h"
#include "device_keys/screen_lock/screen_lock_strings.h"
#include "theme/tokens.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/paint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarvo::device_keys {

namespace {

const theme::SpacingScale& spacing()
{
    return theme::SpacingScale::standard();
}

// A circular indeterminate progress indicator.
class Spinner : public QWidget {
public:
    static constexpr int kSide = 40;
    static constexpr int kTurnMs = 1333;

    explicit Spinner(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(kSide, kSide);
        setAccessibleName(QStringLiteral("Loading"));
        m_turn = new QVariantAnimation(this);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(1.0);
        m_turn->setDuration(kTurnMs);
        // Repeats until stopped; each turn takes the phase from 0 to 1 in 1333 ms and every step
        // schedules a repaint.
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toDouble();
            update();
        });
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // When the animation setting gives a duration of 0 the ring is still painted, but stands
        // still.
        if (ui::Animations::duration(kTurnMs) > 0)
            m_turn->start();
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent* event) override
    {
        m_turn->stop();
        QWidget::hideEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 40 px square loses 4 on each side, so the ring is drawn inside 32 by 32.
        ui::paintSpinner(painter, QRectF(rect()).adjusted(4, 4, -4, -4), ui::tokensFor(this).primary, 4, m_phase);
    }

private:
    QVariantAnimation* m_turn;
    double m_phase = 0;
};

// The large lock outline of the lock page.
class LockIcon : public QWidget {
public:
    static constexpr int kSize = 64;

    explicit LockIcon(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ui::paintIcon(painter, QRectF(rect()), QStringLiteral("lock_outline"), ui::tokensFor(this).mutedForeground, kSize);
    }
};

} // namespace

RequireScreenLock::RequireScreenLock(ChildFactory child, DeviceKeys keys, QWidget* parent)
    : QWidget(parent), m_childFactory(std::move(child)), m_keys(std::move(keys)), m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    showPage(buildSpinnerPage());
    // Back from the system settings (or anywhere else): ask again.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                check();
        });
    }
    // Comes after the spinner is in place: an answer may arrive before check() returns, and the
    // spinner would then replace its page.
    check();
}

void RequireScreenLock::check()
{
    if (m_checking) {
        // Any number of requests during one question set the same flag, so three of them cost one
        // more question, not three.
        m_again = true;
        return;
    }
    // Set before the coroutine starts, because that may run to its end and clear the flag before
    // the call returns.
    m_checking = true;
    fireAndForget(runChecks(), QStringLiteral("The screen-lock check"));
}

QCoro::Task<void> RequireScreenLock::runChecks()
{
    AliveGuard alive(this);
    // A copy in the coroutine's own frame, so the question does not depend on a gate that may be
    // destroyed during the wait.
    const DeviceKeys keys = m_keys;
    bool again = true;
    while (again) {
        // Cleared before asking, so that a request arriving during the wait is still there when
        // the flag is read below.
        m_again = false;
        bool available = false;
        try {
            auto asking = keys.support();
            const DeviceKeySupport support = co_await std::move(asking);
            available = support.available;
        } catch (...) {
            // A missing plug-in, a platform error or a malformed answer: no screen lock.
            available = false;
        }
        // Once the gate is gone no member may be touched, not even m_checking.
        if (!alive)
            co_return;
        apply(available);
        // Read after apply(), so a request made by the child factory or a listener counts too.
        // Nothing waits between a false read here and the clearing of m_checking, so no request is
        // lost in between.
        again = m_again;
    }
    m_checking = false;
}

void RequireScreenLock::apply(bool available)
{
    const Availability next = available ? Availability::available : Availability::unavailable;
    // An unchanged answer keeps the page, and with it the state of the application's screens. The
    // first answer passes either way, as undecided equals neither value.
    if (next == m_availability)
        return;
    m_availability = next;
    // These widgets belong to the page about to go; null keeps updateTexts() away from them.
    m_title = nullptr;
    m_body = nullptr;
    m_retry = nullptr;
    QWidget* page = nullptr;
    if (available)
        page = m_childFactory ? m_childFactory() : nullptr;
    else
        page = buildLockPage();
    showPage(page ? page : new QWidget);
    // The one thing to do on the lock page: Enter or Space asks again.
    if (m_retry)
        m_retry->setFocus();
    // Sent last, so a listener finds child() and lockPage() already matching the new value.
    emit availabilityChanged(m_availability);
}

void RequireScreenLock::showPage(QWidget* page)
{
    QPointer<QWidget> old = m_page;
    m_page = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (old) {
        m_stack->removeWidget(old);
        // Taking a widget out of the layout neither hides nor deletes it.
        old->hide();
        // Deletion waits for the event loop, since a click on this page's own button may still be
        // on the call stack.
        old->deleteLater();
    }
}

QWidget* RequireScreenLock::buildSpinnerPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("screen-lock-waiting"));
    auto* column = new QVBoxLayout(page);
    auto* spinner = new Spinner(page);
    spinner->setObjectName(QStringLiteral("screen-lock-spinner"));
    column->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

QWidget* RequireScreenLock::buildLockPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("screen-lock-page"));
    auto* column = new QVBoxLayout(page);
    const auto& space = spacing();
    column->setContentsMargins(int(space.xl), int(space.xl), int(space.xl), int(space.xl));
    column->setSpacing(int(space.md));
    column->addStretch(1);

    auto* icon = new LockIcon(page);
    icon->setObjectName(QStringLiteral("screen-lock-icon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    const auto& styles = ui::textStyles();
    m_title = new ui::AppText(QString(), styles.titleLarge, &theme::ColorTokens::foreground, page);
    m_title->setObjectName(QStringLiteral("screen-lock-title"));
    m_title->setWrap(true);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_title);

    m_body = new ui::AppText(QString(), styles.bodyMedium, &theme::ColorTokens::mutedForeground, page);
    m_body->setObjectName(QStringLiteral("screen-lock-body"));
    m_body->setWrap(true);
    m_body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_body->setMaxTextWidth(420);
    column->addWidget(m_body);

    m_retry = new ui::AppButton(QString(), ui::AppButtonVariant::primary, ui::AppButtonSize::medium, page);
    m_retry->setObjectName(QStringLiteral("screen-lock-retry"));
    connect(m_retry, &ui::AppButton::clicked, this, &RequireScreenLock::check);
    column->addSpacing(int(space.xs));
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);

    updateTexts();
    return page;
}

void RequireScreenLock::updateTexts()
{
    // The title stands for all three widgets: they are set and cleared together.
    if (!m_title)
        return;
    const ScreenLockStrings& strings = ScreenLockStrings::instance();
    // The gate's locale decides, not the page's, which has no parent yet when buildLockPage()
    // calls this.
    const Language language = lockPageLanguage(locale());
    m_title->setText(strings.text(language, QStringLiteral("title")));
    m_body->setText(strings.text(language, QStringLiteral("body")));
    m_retry->setLabel(strings.text(language, QStringLiteral("tryAgain")));
    m_retry->setAccessibleName(m_retry->label());
}

void RequireScreenLock::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        updateTexts();
    QWidget::changeEvent(event);
}

} // namespace tarvo::device_keys

#include "moc_require_screen_lock.cpp"

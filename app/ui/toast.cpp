/*
 * Shows one short message card at a time, fades and slides it in, and takes it away when its timer
 * ends. showAppToast() first removes the toast on screen, then wraps a new AppToastCard in a
 * ToastFrame, gives the frame to the OverlayHost with a callback that computes its place, and
 * starts the entrance and the timer. The frame handles place, shadow and motion, while the card
 * only measures and paints itself. Both slots are weak pointers, so a frame destroyed elsewhere
 * reads as no toast.
 */
#include "ui/toast.h"

#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

namespace {

// The toast's place in the window plus its entrance: the card fades in and slides up from 0.3 of
// its height below its place.
class ToastFrame : public QWidget {
public:
    explicit ToastFrame(AppToastCard* card) : m_card(card)
    {
        setObjectName(QStringLiteral("app-toast-frame"));
        // Taps go through to whatever is under the toast.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // The frame owns the card from here on and deletes it with itself.
        card->setParent(this);
        // The whole frame fades, so the card's shadow fades with it.
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
        m_entrance = new QVariantAnimation(this);
        m_entrance->setStartValue(0.0);
        m_entrance->setEndValue(1.0);
        connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
    }

    void start()
    {
        // With a duration of zero or less the toast appears in its final state without running the
        // animation.
        const int ms = Animations::duration(kToastEntranceMs);
        if (ms <= 0) {
            apply(1.0);
            return;
        }
        // m_progress starts at 1, so the first state is set here rather than left to the
        // animation's first signal.
        apply(0.0);
        m_entrance->setDuration(ms);
        m_entrance->start();
    }

    double progress() const { return m_progress; }
    AppToastCard* card() const { return m_card; }

    // The frame spans the band (plus room for the shadow) and is as tall as the card; the card is
    // centred in it, above the keyboard and the window's bottom bar.
    QRect placeIn(const QSize& window, int bottomInset) const
    {
        // A window 400 wide leaves a band of 368, and a card that would like 500 is wrapped to
        // 368.
        const int bandWidth = std::max(0, window.width() - 2 * kToastSideMargin);
        const int cardWidth = std::min(bandWidth, m_card->sizeHint().width());
        const int cardHeight = m_card->heightForWidth(cardWidth);
        const int bottom = window.height() - kToastBottomMargin - bottomInset - static_cast<int>(OverlayHost::keyboardInset());
        // In a window 800 high with no insets the bottom is 776. A card 41 high then starts at
        // 735, and the frame, with 16 of shadow room on both sides, runs from 719 for 73.
        return QRect(kToastSideMargin, bottom - cardHeight, bandWidth, cardHeight).marginsAdded(shadowRoom());
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutCard(); }
    void paintEvent(QPaintEvent*) override
    {
        // Elevation 6: a close, darker shadow and a wider, softer one.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape follows the card's current geometry, so the shadow slides along with it. A
        // parent paints before its children, which puts the shadow under the card.
        const QPainterPath shape = roundedRect(QRectF(m_card->geometry()), AppToastCard::kRadius);
        paintShadow(p, shape, theme::BoxShadow{QColor(0, 0, 0, 36), QPointF(0, 6), 10});
        paintShadow(p, shape, theme::BoxShadow{QColor(0, 0, 0, 51), QPointF(0, 3), 5});
    }

private:
    // Opacity follows the progress linearly; only the slide is eased, in layoutCard().
    void apply(double t)
    {
        m_progress = t;
        m_opacity->setOpacity(t);
        layoutCard();
    }

    static QMargins shadowRoom() { return QMargins(0, kShadowRoom, 0, kShadowRoom); }

    void layoutCard()
    {
        // Takes off the margins that placeIn() added. The width rule below must also stay the same
        // as there, or the card's height would no longer match the frame's.
        const QRect band = rect().marginsRemoved(shadowRoom());
        const int cardWidth = std::min(band.width(), m_card->sizeHint().width());
        const int cardHeight = m_card->heightForWidth(cardWidth);
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress);
        // For a card 50 high the slide starts at 15, is 2 at half progress (0.3 * 50 * 0.125,
        // rounded) and ends at 0.
        const int slide = static_cast<int>(std::lround(0.3 * cardHeight * (1.0 - eased)));
        m_card->setGeometry(band.left() + (band.width() - cardWidth) / 2, band.top() + slide, cardWidth, cardHeight);
        // The frame paints the shadow, so it has to repaint whenever the card moves.
        update();
    }

    static constexpr int kShadowRoom = 16;

    AppToastCard* m_card;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_entrance;
    double m_progress = 1.0;
};

// The application's one toast and its timer.
struct ToastSlots {
    QPointer<ToastFrame> entry;
    QPointer<QTimer> timer;
};

ToastSlots& toastSlots()
{
    static ToastSlots s;
    return s;
}

} // namespace

AppToastCard::AppToastCard(const QString& message, AppAlertTone tone, QWidget* parent) : QWidget(parent), m_tone(tone)
{
    setObjectName(QStringLiteral("app-toast"));
    setFocusPolicy(Qt::NoFocus);
    m_text = new AppText(message, textStyles().bodyMedium.withSize(13.5), &theme::ColorTokens::background, this);
    m_text->setObjectName(QStringLiteral("app-toast-message"));
    m_text->setWrap(true);
    setAccessibleName(message);
    setAccessibleDescription(QStringLiteral("alert"));
}

QString AppToastCard::message() const
{
    return m_text->text();
}

QString AppToastCard::iconOf(AppAlertTone tone)
{
    // Without a default case a compiler can warn about a tone that is not handled; the return
    // after the switch covers values outside the enum.
    switch (tone) {
    case AppAlertTone::neutral:
        return {};
    case AppAlertTone::success:
        return QStringLiteral("check");
    case AppAlertTone::danger:
        return QStringLiteral("close");
    case AppAlertTone::warning:
        return QStringLiteral("warning_amber");
    case AppAlertTone::info:
        return QStringLiteral("info_outline");
    case AppAlertTone::offline:
        return QStringLiteral("cloud_off");
    }
    return {};
}

QColor AppToastCard::iconColorOf(AppAlertTone tone)
{
    switch (tone) {
    case AppAlertTone::neutral:
        return QColor();
    case AppAlertTone::success:
        return QColor::fromRgba(0xFF4CBF8B);
    case AppAlertTone::danger:
    case AppAlertTone::offline:
        return QColor::fromRgba(0xFFFF8A85);
    case AppAlertTone::warning:
        return QColor::fromRgba(0xFFE0A93A);
    case AppAlertTone::info:
        return QColor::fromRgba(0xFF6BA5F5);
    }
    return QColor();
}

int AppToastCard::messageLeft() const
{
    // With an icon the text starts at 14 + 17 + 10 = 41, without one at 14.
    return kPaddingX + (hasIcon() ? kIconSize + kIconGap : 0);
}

QSize AppToastCard::sizeHint() const
{
    const QSize text = m_text->sizeHint();
    const int w = messageLeft() + text.width() + kPaddingX;
    // heightForWidth() takes the same paddings off again, so the text is measured at its own
    // preferred width.
    return QSize(w, heightForWidth(w));
}

int AppToastCard::heightForWidth(int width) const
{
    // Keeps the text at least 1 wide: a card 40 wide with an icon would otherwise leave 40 - 41 -
    // 14 = -15.
    const int textWidth = std::max(1, width - messageLeft() - kPaddingX);
    const int textHeight = m_text->heightForWidth(textWidth);
    // The icon sets a minimum height, so text 16 high beside an icon still gives 17 + 24 = 41.
    return std::max(textHeight, hasIcon() ? kIconSize : 0) + 2 * kPaddingY;
}

void AppToastCard::resizeEvent(QResizeEvent*)
{
    const int textWidth = std::max(1, width() - messageLeft() - kPaddingX);
    const int textHeight = m_text->heightForWidth(textWidth);
    // Centres the text vertically, which matters when the icon is taller than a single line.
    m_text->setGeometry(messageLeft(), (height() - textHeight) / 2, textWidth, textHeight);
}

void AppToastCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRect(QRectF(rect()), kRadius);
    p.fillPath(shape, schemeFor(this).inverseSurface);
    if (hasIcon()) {
        const QRectF iconBox(kPaddingX, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
        paintIcon(p, iconBox, iconOf(m_tone), iconColorOf(m_tone), kIconSize);
    }
}

AppToastCard* currentAppToast()
{
    ToastFrame* frame = toastSlots().entry;
    return frame ? frame->card() : nullptr;
}

void dismissAppToast()
{
    ToastSlots& s = toastSlots();
    if (s.timer)
        s.timer->stop(); // deleted with its toast
    s.timer = nullptr;
    if (s.entry) {
        // Gone at once, without an exit animation.
        s.entry->hide();
        // Deletion is deferred because this may run from the timeout of the frame's own timer, a
        // child that must not be destroyed while it is still emitting.
        s.entry->deleteLater();
    }
    // Cleared at once, so currentAppToast() returns null although the frame lives until the event
    // loop deletes it.
    s.entry = nullptr;
}

std::chrono::milliseconds readingTime(const QString& message, std::chrono::milliseconds atLeast)
{
    using namespace std::chrono_literals;
    // 30 characters give 3980 ms, so a minimum of 4 seconds wins; 100 give 8600 ms; 200 give 15200
    // ms, which is cut to 12000. The cut applies to the reading time alone, so a longer `atLeast`
    // is returned unchanged.
    const std::chrono::milliseconds reading = 2000ms + 66ms * message.size();
    return std::max(atLeast, std::min(reading, std::chrono::milliseconds(12000ms)));
}

void showAppToast(QWidget* context, const QString& message, AppAlertTone tone, std::chrono::milliseconds duration)
{
    OverlayHost* host = OverlayHost::of(context);
    dismissAppToast();
    auto* card = new AppToastCard(message, tone);
    auto* frame = new ToastFrame(card);
    ToastSlots& s = toastSlots();
    s.entry = frame;
    QPointer<ToastFrame> weak = frame;
    QPointer<OverlayHost> weakHost = host;
    // Weak pointers let the callback outlive the frame and the host; without a frame it answers
    // with an empty rectangle. The bottom bar's inset is read on every call, so a new placement
    // uses its current value.
    host->addFloating(frame, [weak, weakHost](const QSize& window) {
        return weak ? weak->placeIn(window, weakHost ? weakHost->bottomBarInset() : 0) : QRect();
    });
    frame->start();
    // As a child of the frame the timer cannot outlive its toast and dismiss a later one.
    auto* timer = new QTimer(frame);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [] { dismissAppToast(); });
    timer->start(readingTime(message, duration));
    s.timer = timer;
}

} // namespace tarvo::ui

#include "moc_toast.cpp"

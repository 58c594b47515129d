/*
 * Builds a question dialog and bottom sheets as plain widgets and hands them to the overlay host
 * for showing. showAppDialog() awaits the route of an AppDialog and turns the button pressed, or
 * the lack of an answer, into a bool. A sheet is nested from outside in: BottomSheetPanel paints
 * the card and handles the drag, FitScrollArea scrolls what does not fit, and BottomSheetBody
 * stacks title and child over padding that follows the on-screen keyboard. Heights are worked out
 * the other way, each layer asking the one inside it.
 */
#include "ui/dialogs.h"

#include "core/error.h"
#include "ui/app_text.h"
#include "ui/buttons.h"
#include "ui/paint.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

// ---- FitScrollArea

FitScrollArea::FitScrollArea(QWidget* parent) : QScrollArea(parent)
{
    // The widget follows the viewport's width, so its text wraps anew and nothing has to scroll
    // sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setProperty("tarvoBare", true);
    viewport()->setAutoFillBackground(false);
}

QSize FitScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    // QScrollArea limits its own hint to a size based on the font; the widget's hint lets the area
    // grow to the full content where there is room.
    return widget()->sizeHint();
}

int FitScrollArea::heightForWidth(int width) const
{
    if (!widget())
        return 0;
    return widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : widget()->sizeHint().height();
}

// ---- BottomSheetPanel

BottomSheetPanel::BottomSheetPanel(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("app-bottom-sheet"));
    auto* layout = new QVBoxLayout(this);
    // The handle is painted in this strip above the content.
    layout->setContentsMargins(0, static_cast<int>(kHandleAreaHeight), 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

QSize BottomSheetPanel::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), heightForWidth(QWidget::sizeHint().width()));
}

int BottomSheetPanel::heightForWidth(int width) const
{
    // Asked with the full width, as the side margins are zero: content 300 high gives a panel of
    // 348.
    const int inner = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    return static_cast<int>(kHandleAreaHeight) + inner;
}

void BottomSheetPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    p.fillPath(topRoundedRect(QRectF(rect()), theme::themeconst::sheetRadius), t.card);
    QColor handle = t.mutedForeground;
    handle.setAlphaF(0.4);
    // Centred in the handle's strip; in a panel 400 wide the bar starts at x 184 and y 22.
    const QRectF bar((width() - kHandleWidth) / 2, (kHandleAreaHeight - kHandleHeight) / 2, kHandleWidth, kHandleHeight);
    p.fillPath(roundedRect(bar, kHandleHeight / 2), handle);
}

void BottomSheetPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Measured on the screen, since the panel itself moves during the drag and would carry
        // local coordinates along.
        m_dragStart = event->globalPosition().y();
        m_restPosition = pos();
    }
    event->accept();
}

void BottomSheetPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStart) {
        // Dragging upwards gives 0, so the panel stays at its resting place.
        const int dy = std::max(0, static_cast<int>(event->globalPosition().y() - *m_dragStart));
        move(m_restPosition.x(), m_restPosition.y() + dy);
    }
    event->accept();
}

void BottomSheetPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragStart) {
        const double dy = std::max(0.0, event->globalPosition().y() - *m_dragStart);
        // Cleared whatever the outcome, so that later moves no longer shift the panel until the
        // next left press.
        m_dragStart.reset();
        // At a height of 500 the drag has to pass 150 pixels; a shorter one puts the panel back.
        if (dy > kDismissFraction * height()) {
            dismissEnclosingRoute(this);
        } else {
            move(m_restPosition);
        }
    }
    event->accept();
}

// ---- AppDialog

AppDialog::AppDialog(const QString& title, const QString& message, const QString& confirmLabel,
                     const QString& cancelLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("app-dialog"));
    // Screen readers get the title as the dialog's name and the message as its description.
    setAccessibleName(title);
    setAccessibleDescription(message);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);

    auto* titleText = new AppText(title, textStyles().titleLarge.withSize(18).withWeight(700),
                                  &theme::ColorTokens::foreground);
    titleText->setObjectName(QStringLiteral("app-dialog-title"));
    titleText->setWrap(true);
    titleText->setLineHeight(textStyles().titleLarge.height);
    layout->addWidget(titleText);
    layout->addSpacing(10);

    auto* messageText = new AppText(message, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    messageText->setObjectName(QStringLiteral("app-dialog-message"));
    messageText->setWrap(true);
    messageText->setLineHeight(1.5);
    layout->addWidget(messageText);
    layout->addSpacing(20);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    m_cancel = new AppButton(cancelLabel, AppButtonVariant::secondary, AppButtonSize::medium);
    m_cancel->setObjectName(QStringLiteral("app-dialog-cancel"));
    m_confirm = new AppButton(confirmLabel, AppButtonVariant::primary, AppButtonSize::medium);
    m_confirm->setObjectName(QStringLiteral("app-dialog-confirm"));
    row->addWidget(m_cancel);
    row->addSpacing(10);
    row->addWidget(m_confirm);
    layout->addLayout(row);

    connect(m_confirm, &AppButton::clicked, this, [this] {
        // Emitted before the route is closed, so directly connected listeners run while the dialog
        // is still in place.
        emit confirmed();
        closeEnclosingRoute(this, true);
    });
    connect(m_cancel, &AppButton::clicked, this, [this] {
        emit cancelled();
        // The value has to be a bool, the type showAppDialog() opens the route with.
        closeEnclosingRoute(this, false);
    });
}

void AppDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), tokensFor(this).popover);
}

QCoro::Task<bool> showAppDialog(QWidget* parent, QString title, QString message, QString confirmLabel,
                                QString cancelLabel)
{
    // In a coroutine the exception is kept in the task and comes out where the task is awaited.
    // Checking first also means that no dialog is built without an owner.
    if (!parent)
        throw ArgumentError(QStringLiteral("A dialog needs a widget of the window to show in"),
                            QStringLiteral("parent"), QStringLiteral("null"));
    auto* dialog = new AppDialog(title, message, confirmLabel, cancelLabel);
    OverlayOptions options;
    options.placement = OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = AppDialog::kMaxWidth;
    options.objectName = QStringLiteral("app-dialog-route");
    auto showing = showOverlay<bool>(parent, dialog, options);
    const std::optional<bool> answer = co_await std::move(showing);
    // A route that ends without either button leaves no value and counts as cancelled.
    co_return answer.value_or(false);
}

// ---- Bottom sheets

BottomSheetBody::BottomSheetBody(const QString& title, QWidget* child, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app-bottom-sheet-body"));
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(20, 4, 20, 20);
    auto* titleText = new AppText(title, textStyles().titleMedium.withWeight(700), &theme::ColorTokens::foreground);
    titleText->setObjectName(QStringLiteral("app-bottom-sheet-title"));
    titleText->setWrap(true);
    m_layout->addWidget(titleText);
    m_layout->addSpacing(8);
    m_layout->addWidget(child);

    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setBottom(v.toDouble()); });
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &BottomSheetBody::keyboardChanged);
        connect(im, &QInputMethod::visibleChanged, this, &BottomSheetBody::keyboardChanged);
    }
    // A keyboard already open at this point counts at once, without animation; an inset of 300
    // gives a padding of 320.
    setBottom(20 + OverlayHost::keyboardInset());
}

void BottomSheetBody::keyboardChanged()
{
    const double target = 20 + OverlayHost::keyboardInset();
    // A running animation would otherwise go on and overwrite a padding set directly below.
    m_animation->stop();
    const int ms = Animations::duration(kKeyboardAnimationMs);
    if (ms <= 0) {
        setBottom(target);
        return;
    }
    m_animation->setDuration(ms);
    // Begins at the padding now on screen, so a keyboard that turns back halfway causes no jump.
    m_animation->setStartValue(m_bottom);
    m_animation->setEndValue(target);
    m_animation->start();
}

void BottomSheetBody::setBottom(double bottom)
{
    // Kept unrounded as the start of the next animation; the layout gets whole pixels.
    m_bottom = bottom;
    m_layout->setContentsMargins(20, 4, 20, static_cast<int>(std::lround(bottom)));
}

QWidget* makeBottomSheet(const QString& title, QWidget* child)
{
    auto* body = new BottomSheetBody(title, child);
    auto* scroll = new FitScrollArea;
    scroll->setObjectName(QStringLiteral("app-bottom-sheet-scroll"));
    scroll->setWidget(body);
    // The panel holds the scroller, which holds the body and the child, so whoever takes the panel
    // takes the whole tree.
    return new BottomSheetPanel(scroll);
}

OverlayOptions bottomSheetOptions(double maxHeightFactor)
{
    OverlayOptions options;
    options.placement = OverlayPlacement::bottom;
    options.maxWidth = 640;
    options.maxHeightFactor = maxHeightFactor;
    options.objectName = QStringLiteral("app-bottom-sheet-route");
    return options;
}

} // namespace tarvo::ui

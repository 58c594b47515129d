/*
 * Builds the widgets of a bottom sheet and the overlay options to show it with. From outside in, a
 * sheet is a BottomSheetPanel, a FitScrollArea and a BottomSheetBody that stacks the title over
 * the caller's child. The body listens to the input method and turns keyboard changes into bottom
 * padding, which leaves room under the child while the keyboard is up.
 */
#include "ui/bottom_sheet.h"

#include "ui/app_text.h"
#include "ui/bottom_sheet_panel.h"
#include "ui/fit_scroll_area.h"
#include "ui/paint.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

BottomSheetBody::BottomSheetBody(const QString& title, QWidget* child, QWidget* parent, int basePadding)
    : QWidget(parent), m_basePadding(basePadding), m_bottom(basePadding)
{
    setObjectName(QStringLiteral("app-bottom-sheet-body"));
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(20, 4, 20, basePadding);
    if (!title.isEmpty()) {
        auto* titleText = new AppText(title, textStyles().titleMedium.withWeight(700), &theme::ColorTokens::foreground);
        titleText->setObjectName(QStringLiteral("app-bottom-sheet-title"));
        titleText->setWrap(true);
        m_layout->addWidget(titleText);
        m_layout->addSpacing(8);
    }
    m_layout->addWidget(child);

    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setBottom(v.toDouble()); });
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &BottomSheetBody::keyboardChanged);
        connect(im, &QInputMethod::visibleChanged, this, &BottomSheetBody::keyboardChanged);
    }
    // Takes in a keyboard that is already up when the sheet is built, without animating: a base
    // padding of 20 and an inset of 300 give 320.
    setBottom(m_basePadding + OverlayHost::keyboardInset());
}

void BottomSheetBody::keyboardChanged()
{
    const double target = m_basePadding + OverlayHost::keyboardInset();
    // Stopped first, since a running animation would overwrite the padding that is set directly
    // when the duration is zero.
    m_animation->stop();
    const int ms = Animations::duration(kKeyboardAnimationMs);
    if (ms <= 0) {
        setBottom(target);
        return;
    }
    m_animation->setDuration(ms);
    // Starting from the current padding, not the last target, keeps a change of direction halfway
    // from jumping.
    m_animation->setStartValue(m_bottom);
    m_animation->setEndValue(target);
    m_animation->start();
}

void BottomSheetBody::setBottom(double bottom)
{
    // The exact value is kept as the next animation's start; the layout takes whole pixels.
    m_bottom = bottom;
    m_layout->setContentsMargins(20, 4, 20, static_cast<int>(std::lround(bottom)));
}

QWidget* makeBottomSheet(const QString& title, QWidget* child, int basePadding)
{
    auto* body = new BottomSheetBody(title, child, nullptr, basePadding);
    auto* scroll = new FitScrollArea;
    scroll->setObjectName(QStringLiteral("app-bottom-sheet-scroll"));
    // Tab goes from control to control of the sheet, never to the scroller around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(body);
    // The panel comes back without a parent, so the caller has to give it one.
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

#include "moc_bottom_sheet.cpp"

#include "ui/app_spinner.h"

#include "ui/app_button.h"
#include "ui/paint.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

AppSpinner::AppSpinner(double diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("spinner"));
    setAccessibleName(QStringLiteral("Loading"));
    const int side = static_cast<int>(std::ceil(diameter));
    setFixedSize(side, side);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(AppButton::kSpinnerTurnMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
    installAccessibility();
}

void AppSpinner::addAccessibleState(QAccessible::State& state) const
{
    state.busy = true;
}

bool AppSpinner::isTurning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QSize AppSpinner::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_diameter));
    return {side, side};
}

void AppSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF square(0, 0, m_diameter, m_diameter);
    paintSpinner(p, square, tokensFor(this).primary, kStroke, m_phase);
}

void AppSpinner::showEvent(QShowEvent* event)
{
    if (Animations::duration(AppButton::kSpinnerTurnMs) > 0)
        m_animation->start();
    QWidget::showEvent(event);
}

void AppSpinner::hideEvent(QHideEvent* event)
{
    m_animation->stop();
    QWidget::hideEvent(event);
}

} // namespace tarvo::ui

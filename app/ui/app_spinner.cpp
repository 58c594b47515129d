/*
 * Paints a turning arc whose phase runs from 0 to 1 in an endless loop. Showing the widget starts
 * the loop and hiding it stops it, so a hidden spinner causes no repaints. Each tick stores the
 * phase and asks for a repaint.
 */
#include "ui/app_spinner.h"

#include "ui/app_button.h"
#include "ui/paint.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tarvo::ui {

AppSpinner::AppSpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    installAccessibility();
    setObjectName(QStringLiteral("app-spinner"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(AppButton::kSpinnerTurnMs);
    // A loop count of -1 repeats until stop() is called.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
}

bool AppSpinner::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void AppSpinner::showEvent(QShowEvent* event)
{
    // With a zero duration the loop is not started, and the arc is painted still.
    if (Animations::duration(AppButton::kSpinnerTurnMs) > 0)
        m_turn->start();
    QWidget::showEvent(event);
}

void AppSpinner::hideEvent(QHideEvent* event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

void AppSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The largest centred square, so the arc stays round if the widget is stretched. The size
    // after the colour is a tenth of the side but at least 3: 3.6 for 36, 3 for 20.
    const double side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // A quarter turn in when still, so a picture shows an arc rather than nothing.
    paintSpinner(p, square, tokensFor(this).primary, std::max(3.0, side / 10.0), isTurning() ? m_phase : 0.25);
}

} // namespace tarvo::ui

#include "moc_app_spinner.cpp"

/*
 * Keeps one child widget in a padded layout and paints the surface around it on each paint event.
 * Taps are open only while the card is both tappable and enabled; InkWidget supplies the press
 * feedback, bounded by the radius given here.
 */
#include "ui/app_card.h"

#include "ui/paint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

AppCard::AppCard(QWidget* child, QWidget* parent) : InkWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding);
    layout->setSpacing(0);
    if (child)
        setChild(child);
    refreshFocusPolicy();
}

void AppCard::setChild(QWidget* child)
{
    if (m_child) {
        // The layout lets go of the old child first; deleteLater() then lets a handler still
        // running in that child finish.
        layout()->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (child)
        layout()->addWidget(child);
}

void AppCard::setPadding(const QMargins& padding)
{
    layout()->setContentsMargins(padding);
}

void AppCard::setTappable(bool tappable)
{
    // Stored before refreshFocusPolicy(), so a policy drawn from acceptsTaps() sees the new value.
    m_tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    refreshFocusPolicy();
}

bool AppCard::acceptsTaps() const
{
    return m_tappable && isEnabled();
}

void AppCard::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

QColor AppCard::fillColor() const
{
    return m_color ? *m_color : tokensFor(this).background;
}

QColor AppCard::borderColor() const
{
    return tokensFor(this).border;
}

double AppCard::inkRadius() const
{
    return radiiFor(this).large;
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = radiiFor(this).large;
    p.fillPath(roundedRect(QRectF(rect()), r), fillColor());
    // Ink goes over the fill but under the border, so feedback does not cover the edge.
    paintInk(p);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path: at 0.5 it covers 0 to 1, so the half-pixel inset keeps
    // the whole stroke inside the widget.
    p.drawPath(roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r));
}

} // namespace tarvo::ui

#include "moc_app_card.cpp"

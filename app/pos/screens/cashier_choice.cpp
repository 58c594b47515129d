/*
 * Draws one cashier row by hand and reports the size it needs. The size hints, the ink shape and
 * the painting share one set of medium button metrics, so padding, icon size and corner radius
 * agree between layout and paint. The name gives way when space is short, while the role keeps its
 * full width at the end.
 */
#include "pos/screens/cashier_choice.h"

#include "pos/screens/pos_widgets.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/paint.h"

#include <QPainter>

#include <cmath>

namespace tarvo::pos {

namespace {
ui::AppButtonMetrics metricsFor(const QWidget* widget)
{
    return ui::appButtonMetrics(ui::AppButtonSize::medium, ui::radiiFor(widget));
}
} // namespace

CashierChoice::CashierChoice(const QString& name, const QString& role, QWidget* parent)
    : InkWidget(parent), m_name(name), m_role(role)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The texts are painted rather than held in child labels, so assistive tools get them from
    // here, joined as "name, role" when there is a role.
    setAccessibleName(role.isEmpty() ? name : name + QStringLiteral(", ") + role);
    refreshFocusPolicy();
}

QSize CashierChoice::sizeHint() const
{
    const auto m = metricsFor(this);
    const QFontMetrics fm(ui::textStyles().bodyMedium.withWeight(600).font());
    const int width = static_cast<int>(2 * m.padding + m.iconSize + m.gap) + fm.horizontalAdvance(m_name) +
                      fm.horizontalAdvance(m_role) + space(posSpacing().md);
    return QSize(width, static_cast<int>(std::ceil(m.height)));
}

QSize CashierChoice::minimumSizeHint() const
{
    // Leaves out the texts and the gap, so a layout may squeeze the row below its hint; painting
    // then elides the name.
    const auto m = metricsFor(this);
    return QSize(static_cast<int>(2 * m.padding + m.iconSize), static_cast<int>(std::ceil(m.height)));
}

QPainterPath CashierChoice::inkShape() const
{
    return ui::roundedRect(QRectF(rect()), metricsFor(this).radius);
}

void CashierChoice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& tokens = ui::tokensFor(this);
    const auto m = metricsFor(this);
    const QRectF box = QRectF(rect());
    p.fillPath(ui::roundedRect(box, m.radius), tokens.background);
    p.setPen(QPen(tokens.input, 1));
    p.setBrush(Qt::NoBrush);
    // A 1-wide pen straddles its path, so the half-pixel inset keeps the whole stroke inside the
    // widget.
    p.drawPath(ui::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), m.radius));
    paintInk(p);

    const double cy = box.center().y();
    double x = m.padding;
    ui::paintIcon(p, QRectF(x, cy - m.iconSize / 2, m.iconSize, m.iconSize), QStringLiteral("person_outline"),
                  tokens.mutedForeground, m.iconSize);
    x += m.iconSize + m.gap;
    const QFont nameFont = ui::textStyles().bodyMedium.withWeight(600).font();
    const QFont roleFont = ui::textStyles().bodySmall.font();
    const double roleWidth = m_role.isEmpty() ? 0 : QFontMetricsF(roleFont).horizontalAdvance(m_role);
    const double right = box.width() - m.padding;
    // With a row 300 wide, padding 16, icon 18, gap 8 and a role 60 wide, x is 42 and right is
    // 284, leaving the name 174, or 242 without a role. The floor of zero covers a row too narrow
    // for both.
    const double nameRoom = std::max(0.0, right - x - (roleWidth > 0 ? roleWidth + m.gap : 0));
    p.setFont(nameFont);
    p.setPen(tokens.foreground);
    const QString name = QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideRight, nameRoom);
    p.drawText(QRectF(x, 0, nameRoom, box.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (roleWidth > 0) {
        p.setFont(roleFont);
        p.setPen(tokens.mutedForeground);
        p.drawText(QRectF(right - roleWidth, 0, roleWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter, m_role);
    }
}

} // namespace tarvo::pos

#include "moc_cashier_choice.cpp"

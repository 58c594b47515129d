/*
 * Builds one label and value line whose layout, icon and fonts are settled in the constructor.
 * Afterwards the setters change just the value's text and colour, and the getters read back from
 * the two text widgets, so no separate copy has to be kept in step.
 */
#include "pos/screens/summary_row.h"

#include "pos/screens/pos_widgets.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QHBoxLayout>

namespace tarvo::pos {

PosSummaryRow::PosSummaryRow(const QString& label, const QString& value, const QString& icon, bool emphasized,
                             std::optional<theme::ColorToken> valueColor, double fontSize, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(space(posSpacing().xs));
    // An empty name adds no widget, so the label starts at the left edge. The icon is drawn two
    // units larger than the text: 16 for the default size of 14.
    if (!icon.isEmpty())
        row->addWidget(new PosIcon(icon, &theme::ColorTokens::mutedForeground, fontSize + 2));
    const theme::TextStyle base = ui::textStyles().bodyMedium.withSize(fontSize);
    m_label = new ui::AppText(label, emphasized ? base.withWeight(600) : base,
                              emphasized ? &theme::ColorTokens::foreground : &theme::ColorTokens::mutedForeground);
    m_label->setObjectName(QStringLiteral("summary-label"));
    m_value = new ui::AppText(value, base.withWeight(emphasized ? 700 : 500),
                              valueColor.value_or(&theme::ColorTokens::foreground));
    m_value->setObjectName(QStringLiteral("summary-value"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch of 1 gives spare width to the label, which pushes the value to the end.
    row->addWidget(m_label, 1);
    row->addWidget(m_value);
}

void PosSummaryRow::setValue(const QString& value)
{
    m_value->setText(value);
}

void PosSummaryRow::setValueColor(std::optional<theme::ColorToken> valueColor)
{
    // Passing nothing returns the value to the foreground colour, even if the constructor was
    // given another.
    m_value->setColorToken(valueColor.value_or(&theme::ColorTokens::foreground));
}

QString PosSummaryRow::label() const
{
    return m_label->text();
}

QString PosSummaryRow::value() const
{
    return m_value->text();
}

QColor PosSummaryRow::valueColor() const
{
    return m_value->color();
}

} // namespace tarvo::pos

#include "moc_summary_row.cpp"

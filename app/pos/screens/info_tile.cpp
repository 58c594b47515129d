/*
 * Builds a small tile from a caption and a box with icon, value and detail, and lets the detail
 * come and go after construction. The visibility of the detail label is the record of whether a
 * detail exists, so setDetail changes text and visibility together and detail() reads both.
 */
#include "pos/screens/info_tile.h"

#include "pos/screens/pos_widgets.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::pos {

PosInfoTile::PosInfoTile(const QString& label, const QString& icon, const QString& value,
                         const std::optional<QString>& detail, QWidget* parent)
    : QWidget(parent)
{
    // Wrapped texts inside may need more height than one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space(posSpacing().xxs + 2));
    auto* caption = new ui::AppText(label, ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    caption->setObjectName(QStringLiteral("tile-label"));
    column->addWidget(caption);
    auto* box = new PosBox;
    auto* row = new QHBoxLayout(box);
    const int pad = space(posSpacing().sm);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(space(posSpacing().sm));
    row->addWidget(new PosIcon(icon, &theme::ColorTokens::mutedForeground, 20));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(space(posSpacing().xxs) / 2);
    m_value = new ui::AppText(value, ui::textStyles().bodyMedium.withWeight(600), &theme::ColorTokens::foreground);
    m_value->setObjectName(QStringLiteral("tile-value"));
    m_detail = new ui::AppText(detail.value_or(QString()), ui::textStyles().bodySmall,
                               &theme::ColorTokens::mutedForeground);
    m_detail->setObjectName(QStringLiteral("tile-detail"));
    m_detail->setVisible(detail.has_value());
    texts->addWidget(m_value);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    column->addWidget(box);
}

void PosInfoTile::setDetail(const std::optional<QString>& detail)
{
    // An absent detail hides its line instead of leaving a blank one. A present but empty string
    // still counts as a detail and keeps the line.
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

QString PosInfoTile::value() const
{
    return m_value->text();
}

QString PosInfoTile::detail() const
{
    // isHidden asks whether this label itself was hidden, where isVisible would also be false
    // while the window is not on screen yet.
    return m_detail->isHidden() ? QString() : m_detail->text();
}

} // namespace tarvo::pos

#include "moc_info_tile.cpp"

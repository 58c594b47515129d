/*
 * Lays out a strip of icon, wrapping message and optional close button, and paints its background,
 * bottom line and icon itself. The icon's place in the layout is held by an empty child,
 * m_iconBox, whose geometry paintEvent reads. Fill and icon colours are looked up while painting,
 * but the message keeps its own colour token, so a tone change has to go through refresh. A click
 * on the close button only emits closeRequested.
 */
#include "ui/banner_strip.h"

#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tarvo::ui {

BannerStrip::BannerStrip(const QString& icon, const QString& text, BannerTone tone, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_tone(tone)
{
    setObjectName(QStringLiteral("banner-strip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    m_iconBox = new QWidget;
    m_iconBox->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_iconBox, 0, Qt::AlignVCenter);
    m_text = new AppText(text, textStyles().bodyMedium, &theme::ColorTokens::secondaryForeground);
    m_text->setObjectName(QStringLiteral("banner-text"));
    m_text->setWrap(true);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_close = new AppIconButton(QStringLiteral("close"));
    m_close->setObjectName(QStringLiteral("banner-close"));
    // Hidden explicitly, so showing the strip does not bring the button up until setClosable asks
    // for it.
    m_close->hide();
    connect(m_close, &AppIconButton::clicked, this, &BannerStrip::closeRequested);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    setAccessibleName(text);
    refresh();
}

QString BannerStrip::text() const
{
    return m_text->text();
}

void BannerStrip::setText(const QString& text)
{
    m_text->setText(text);
    setAccessibleName(text);
}

void BannerStrip::setIcon(const QString& icon)
{
    m_icon = icon;
    update();
}

void BannerStrip::setTone(BannerTone tone)
{
    m_tone = tone;
    refresh();
}

void BannerStrip::setClosable(bool closable, const QString& tooltip)
{
    m_close->setTooltip(tooltip);
    m_close->setVisible(closable);
}

bool BannerStrip::isClosable() const
{
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // strip or a parent is not shown.
    return !m_close->isHidden();
}

QColor BannerStrip::fillColor() const
{
    const auto& tokens = tokensFor(this);
    return m_tone == BannerTone::accent ? tokens.accent : tokens.secondary;
}

QColor BannerStrip::contentColor() const
{
    const auto& tokens = tokensFor(this);
    return m_tone == BannerTone::accent ? tokens.accentForeground : tokens.secondaryForeground;
}

void BannerStrip::refresh()
{
    m_text->setColorToken(m_tone == BannerTone::accent ? &theme::ColorTokens::accentForeground
                                                       : &theme::ColorTokens::secondaryForeground);
    update();
}

void BannerStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), fillColor());
    p.fillRect(QRect(0, height() - 1, width(), 1), tokensFor(this).border);
    // m_iconBox is a direct child, so its geometry is already in the strip's coordinates.
    paintIcon(p, QRectF(m_iconBox->geometry()), m_icon, contentColor(), kIconSize);
}

} // namespace tarvo::ui

#include "moc_banner_strip.cpp"

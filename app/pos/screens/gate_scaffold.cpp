/*
 * Provides the frame shared by the gate pages: a card centred in a scrolling canvas, and a header
 * with a tinted icon badge, a title and a subtitle. The header keeps its accent as a theme token
 * and resolves it to a colour on use. Its badge reads that same field while painting, so set() has
 * to update the field first and then ask for a repaint.
 */
#include "pos/screens/gate_scaffold.h"

#include "pos/screens/pos_widgets.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_card.h"
#include "ui/app_empty_state.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
// The badge behind the header's icon: the accent's tint, rounded.
class Badge : public QWidget {
public:
    // Keeps the address of the header's accent field, not a copy, so a later change by set() is
    // seen at the next paint. The field must therefore exist for as long as the badge can paint.
    explicit Badge(theme::ColorToken* accent) : m_accent(accent)
    {
        setFixedSize(PosGateHeader::kBadgeSide, PosGateHeader::kBadgeSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Two steps in one: *m_accent reads the header's current token, and .* picks that token's
        // colour from the theme in use.
        const QColor fill = ui::colorsFor(this).tintOf(ui::tokensFor(this).**m_accent);
        p.fillPath(ui::roundedRect(QRectF(rect()), ui::radiiFor(this).medium), fill);
    }

private:
    theme::ColorToken* m_accent;
};

// What the gate's scroll area shows: the page's low surface colour around the card.
class GateCanvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::schemeFor(this).surfaceContainerLow);
    }
};
} // namespace

// ---- PosGateScaffold

PosGateScaffold::PosGateScaffold(QWidget* child, double maxWidth, QWidget* parent) : QWidget(parent), m_child(child)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("gate-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the canvas fill the viewport when the content is small, which the centring stretches
    // below need, and grow past it when the content is taller, which makes the area scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background of its own, so what lies behind the canvas is the
    // scaffold's fill from paintEvent().
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* canvas = new GateCanvas;
    canvas->setObjectName(QStringLiteral("gate-canvas"));
    auto* column = new QVBoxLayout(canvas);
    const int margin = space(posSpacing().xl);
    column->setContentsMargins(margin, margin, margin, margin);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_card = new ui::AppCard(child);
    m_card->setObjectName(QStringLiteral("gate-card"));
    m_card->setPadding(0);
    m_card->setMaximumWidth(static_cast<int>(maxWidth));
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The large factor gives the card nearly all the width until its maximum stops it; the side
    // stretches share the rest. In a row 1000 wide with a maxWidth of 400, the card takes 400 and
    // about 300 stays free on each side. In a narrow row the card fills almost everything.
    row->addWidget(m_card, 1000);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // Set last, once the canvas has its complete layout; from here on the scroll area owns the
    // canvas.
    m_scroll->setWidget(canvas);
}

void PosGateScaffold::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The same colour as the canvas, so no edge shows where the canvas does not cover the
    // scaffold.
    p.fillRect(rect(), ui::schemeFor(this).surfaceContainerLow);
}

// ---- PosGateHeader

PosGateHeader::PosGateHeader(const QString& icon, const QString& title, const QString& subtitle,
                             std::optional<theme::ColorToken> accent, ui::AppIconButton* trailing, QWidget* parent)
    : QWidget(parent), m_accent(accent.value_or(&theme::ColorTokens::primary))
{
    setObjectName(QStringLiteral("gate-header"));
    // Wrapped texts inside may need more height than one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    const int pad = space(posSpacing().lg);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(space(posSpacing().sm));
    m_badge = new Badge(&m_accent);
    auto* badgeLayout = new QVBoxLayout(m_badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    // Unlike the badge, the icon is given the token itself, which is why set() has to pass each
    // new accent on to it.
    m_icon = new PosIcon(icon, m_accent, kIconSize);
    m_icon->setObjectName(QStringLiteral("gate-header-icon"));
    badgeLayout->addWidget(m_icon, 0, Qt::AlignCenter);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(space(posSpacing().xxs) / 2);
    m_title = new ui::AppText(title, ui::textStyles().titleMedium.withWeight(700), &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("gate-title"));
    m_title->setWrap(true);
    m_subtitle = new ui::AppText(subtitle, ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_subtitle->setObjectName(QStringLiteral("gate-subtitle"));
    m_subtitle->setWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    // Optional: without a trailing button the texts take the whole remaining width.
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignTop);
}

void PosGateHeader::set(const QString& icon, const QString& title, const QString& subtitle,
                        std::optional<theme::ColorToken> accent)
{
    // Leaving out the accent goes back to primary; it does not keep the accent of the previous
    // call.
    m_accent = accent.value_or(&theme::ColorTokens::primary);
    m_icon->setLigature(icon);
    m_icon->setColorToken(m_accent);
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // The badge has no setter to call, as it reads m_accent itself; without this repaint it could
    // keep showing the old tint.
    m_badge->update();
}

QString PosGateHeader::title() const
{
    return m_title->text();
}

QString PosGateHeader::subtitle() const
{
    return m_subtitle->text();
}

QString PosGateHeader::icon() const
{
    return m_icon->ligature();
}

QColor PosGateHeader::accentColor() const
{
    // Resolved at each call, so the answer follows a change of theme.
    return ui::tokensFor(this).*m_accent;
}

void PosGateHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(ui::tokensFor(this).border, 1));
    // Half a pixel up puts the line in the middle of the last pixel row. At a height of 64 it runs
    // at y = 63.5, and the pen of width 1 covers 63 to 64, just inside the widget.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

} // namespace tarvo::pos

#include "moc_gate_scaffold.cpp"

/*
 * Draws the till's icon, spinner, box and dialog panel with QPainter. The first three store a
 * token, which is a pointer to a colour member, and look the colour up in the current theme while
 * painting, so no colour is cached. Their setters store the new value and ask for a repaint.
 * PosDialogPanel also lays out a dialog: a scrolling column, and under it a footer that is made
 * when first asked for.
 */
#include "pos/screens/pos_widgets.h"

#include "theme/app_theme.h"
#include "ui/app_button.h"
#include "ui/fit_scroll_area.h"
#include "ui/paint.h"

#include <QKeyEvent>
#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarvo::pos {

const theme::SpacingScale& posSpacing()
{
    return theme::SpacingScale::standard();
}

int space(double step)
{
    // Rounds to the nearest whole pixel, halves away from zero: 7.5 becomes 8.
    return static_cast<int>(std::lround(step));
}

// ---- PosIcon

PosIcon::PosIcon(const QString& ligature, theme::ColorToken colour, double size, QWidget* parent)
    : QWidget(parent), m_ligature(ligature), m_colour(colour), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go through the glyph to whatever it decorates.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PosIcon::setLigature(const QString& ligature)
{
    m_ligature = ligature;
    update();
}

void PosIcon::setColorToken(theme::ColorToken colour)
{
    m_colour = colour;
    update();
}

QColor PosIcon::color() const
{
    return ui::tokensFor(this).*m_colour;
}

QSize PosIcon::sizeHint() const
{
    // Rounded up so that the glyph is not cut: a size of 20.5 asks for 21 pixels.
    const int side = static_cast<int>(std::ceil(m_size));
    return QSize(side, side);
}

void PosIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintIcon(p, QRectF(rect()), m_ligature, color(), m_size);
}

// ---- PosSpinner

PosSpinner::PosSpinner(double size, theme::ColorToken colour, QWidget* parent)
    : QWidget(parent), m_size(size), m_colour(colour), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(ui::AppButton::kSpinnerTurnMs);
    // Repeats without end, until hideEvent stops it.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        update();
    });
}

QSize PosSpinner::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return QSize(side, side);
}

void PosSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    // The stroke is a tenth of the side but at least 2: a side of 32 gives 3.2, and one of 14
    // gives 2.
    ui::paintSpinner(p, square, ui::tokensFor(this).*m_colour, std::max(2.0, side / 10), m_phase);
}

void PosSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // With instant animations the spinner is still drawn, but stands still.
    if (!ui::Animations::instant())
        m_animation->start();
}

void PosSpinner::hideEvent(QHideEvent* event)
{
    // A hidden spinner must not keep the animation's timer running.
    m_animation->stop();
    QWidget::hideEvent(event);
}

// ---- PosBox

PosBox::PosBox(theme::ColorToken border, std::optional<theme::ColorToken> tint, QWidget* parent)
    : QWidget(parent), m_border(border), m_tint(tint)
{
}

void PosBox::setTone(theme::ColorToken border, std::optional<theme::ColorToken> tint)
{
    m_border = border;
    m_tint = tint;
    update();
}

QColor PosBox::borderColor() const
{
    return ui::tokensFor(this).*m_border;
}

QColor PosBox::fillColor() const
{
    if (!m_tint)
        return Qt::transparent;
    // The first star belongs to the member-pointer operator and the second opens the optional,
    // which must be set here; the check above sees to that.
    return ui::colorsFor(this).tintOf(ui::tokensFor(this).**m_tint);
}

void PosBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = ui::radiiFor(this).medium;
    // A pen 1 wide is centred on its path. Moved in by half a pixel, the outline of a box 100 wide
    // runs from 0.5 to 99.5 and covers whole pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_tint)
        p.fillPath(ui::roundedRect(box, r), fillColor());
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ui::roundedRect(box, r));
}

PosDialogPanel::PosDialogPanel(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new ui::FitScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Whatever takes the focus inside (by Tab, by a click, or given it) is scrolled into view: the
    // field the cashier types into is never left below the fold.
    connect(qApp, &QApplication::focusChanged, this, [scroll](QWidget*, QWidget* now) {
        // Focus changes are told for the whole application; those outside this panel's content are
        // passed over.
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now, 0, space(posSpacing().md));
    });
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    const int pad = space(posSpacing().xl);
    m_column->setContentsMargins(pad, pad, pad, pad);
    m_column->setSpacing(space(posSpacing().md));
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
}

QVBoxLayout* PosDialogPanel::footer()
{
    if (!m_footer) {
        auto* part = new QWidget;
        part->setObjectName(objectName() + QStringLiteral("-footer"));
        m_footer = new QVBoxLayout(part);
        const int pad = space(posSpacing().xl);
        m_footer->setContentsMargins(pad, space(posSpacing().sm), pad, pad);
        m_footer->setSpacing(space(posSpacing().sm));
        // The constructor made the outer layout a QVBoxLayout, which the cast relies on.
        static_cast<QVBoxLayout*>(layout())->addWidget(part);
        // The footer now pads the panel's lower edge, so the column's bottom margin drops from xl
        // to xs and the two do not add up to a wide gap.
        QMargins margins = m_column->contentsMargins();
        margins.setBottom(space(posSpacing().xs));
        m_column->setContentsMargins(margins);
    }
    return m_footer;
}

void PosDialogPanel::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize PosDialogPanel::sizeHint() const
{
    const QSize natural = QWidget::sizeHint();
    // The preferred width is a minimum: with 480 set, content of 320 gives 480 and content of 600
    // gives 600.
    return QSize(std::max(natural.width(), m_preferredWidth), natural.height());
}

void PosDialogPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), ui::tokensFor(this).popover);
}

void PosDialogPanel::keyPressEvent(QKeyEvent* event)
{
    // Without a handler Escape goes on to QWidget, which ignores it, so the parent gets its turn.
    if (event->key() == Qt::Key_Escape && m_onEscape) {
        m_onEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarvo::pos

#include "moc_pos_widgets.cpp"

/*
 * Sizes, colours and paints a text button with optional icons and a loading spinner. Setters store
 * a value and call refresh(), which renews the height, size policy, focus policy, layout and
 * picture. Size hints, label cutting and painting share metrics(), so their sums of padding, icons
 * and gaps have to agree. Loading replaces the content with the spinner and blocks presses, but
 * leaves the widget enabled. The spinner's animation only moves m_spin and asks for a repaint, and
 * it runs only while the button is loading and visible.
 */
#include "ui/app_button.h"

#include "ui/paint.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tarvo::ui {

AppButtonMetrics appButtonMetrics(AppButtonSize size, const theme::RadiusScale& radii)
{
    // The values follow the field order of AppButtonMetrics: height, padding, font size, icon
    // size, gap, radius. There is no default case, so compilers can warn about a size that was
    // added but not handled; the last return covers values outside the enum.
    switch (size) {
    case AppButtonSize::small:
        return {36, 14, 13, 17, 6, radii.small};
    case AppButtonSize::medium:
        return {44, 20, 14, 18, 8, radii.medium};
    case AppButtonSize::large:
        return {48, 24, 15, 19, 8, radii.medium};
    }
    return {44, 20, 14, 18, 8, radii.medium};
}

void paintSpinner(QPainter& painter, const QRectF& square, const QColor& colour, double strokeWidth, double phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, strokeWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen paints half its width on either side of the path. Moving the path in by that half
    // keeps the stroke inside the square: with a side of 18 and a stroke of 2 the arc's box is 16
    // wide.
    const QRectF arcBox = square.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    // The arc turns once per phase while its length breathes between a tenth and three quarters.
    const double length = 36 + 234 * (0.5 - 0.5 * std::cos(phase * 2 * std::numbers::pi));
    // Phases 0 and 1 give the same picture, an arc of 36 degrees that begins at three o'clock, so
    // the animation can loop without a jump. At phase 0.5 the length is 36 + 234 = 270 degrees.
    const double start = -phase * 360 * 2;
    // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the negative values
    // make the arc run clockwise.
    painter.drawArc(arcBox, static_cast<int>(start * 16), static_cast<int>(-length * 16));
    painter.restore();
}

AppButton::AppButton(const QString& label, AppButtonVariant variant, AppButtonSize size, QWidget* parent)
    : InkWidget(parent), m_label(label), m_variant(variant), m_size(size)
{
    setAccessibleName(label);
    m_spinner = new QVariantAnimation(this);
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(1.0);
    m_spinner->setDuration(kSpinnerTurnMs);
    // A loop count of -1 repeats until stop() is called, which updateSpinner and hideEvent do.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toDouble();
        update();
    });
    refresh();
}

void AppButton::setLabel(const QString& label)
{
    m_label = label;
    setAccessibleName(label);
    refresh();
}

void AppButton::setLeadingIcon(const QString& icon)
{
    m_leading = icon;
    refresh();
}

void AppButton::setTrailingIcon(const QString& icon)
{
    m_trailing = icon;
    refresh();
}

void AppButton::setVariant(AppButtonVariant variant)
{
    m_variant = variant;
    refresh();
}

void AppButton::setButtonSize(AppButtonSize size)
{
    m_size = size;
    refresh();
}

void AppButton::setLoading(bool loading)
{
    // Setting the same value again sends no second event to assistive technology.
    if (m_loading == loading)
        return;
    m_loading = loading;
    refresh();
    updateSpinner();
    if (QAccessible::isActive()) {
        QAccessible::State state;
        // In this event a set flag means that the busy state changed, not that it is now on. The
        // current value comes from addAccessibleState, so m_loading has to be updated before the
        // event is sent.
        state.busy = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

void AppButton::setExpand(bool expand)
{
    m_expand = expand;
    refresh();
}

void AppButton::addAccessibleState(QAccessible::State& state) const
{
    InkWidget::addAccessibleState(state);
    state.busy = m_loading;
}

bool AppButton::acceptsTaps() const
{
    return isEnabled() && !m_loading;
}

void AppButton::refresh()
{
    // The height does not depend on the theme; the radius is read when the button is painted.
    setFixedHeight(static_cast<int>(metrics().height));
    // Maximum makes the size hint the widest the button gets, while it can still shrink to
    // minimumSizeHint. Expanding lets it take spare width.
    setSizePolicy(m_expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    refreshFocusPolicy();
    updateGeometry();
    update();
}

void AppButton::updateSpinner()
{
    // When Animations::duration gives 0 the animation does not run, and the spinner is still
    // drawn, standing at the last m_spin.
    if (m_loading && isVisible() && Animations::duration(kSpinnerTurnMs) > 0) {
        if (m_spinner->state() != QAbstractAnimation::Running)
            m_spinner->start();
    } else {
        m_spinner->stop();
    }
}

void AppButton::showEvent(QShowEvent* event)
{
    updateSpinner();
    InkWidget::showEvent(event);
}

void AppButton::hideEvent(QHideEvent* event)
{
    // Without this stop the endless animation would go on asking a hidden button for repaints.
    m_spinner->stop();
    InkWidget::hideEvent(event);
}

AppButtonMetrics AppButton::metrics() const
{
    // Sizes and gaps do not change with the theme; the radius is read from the theme when painted.
    return appButtonMetrics(m_size, theme::RadiusScale::standard());
}

QFont AppButton::labelFont() const
{
    return textStyles().labelLarge.withSize(metrics().fontSize).withWeight(600).font();
}

bool AppButton::disabledLook() const
{
    // Only the filled variants change, and only for a missing action, not while loading.
    return !isEnabled() && !m_loading && (m_variant == AppButtonVariant::primary || m_variant == AppButtonVariant::tint);
}

QColor AppButton::foregroundColor() const
{
    const auto& t = tokensFor(this);
    // This comes before the variants, so a filled button without an action turns grey. A secondary
    // or ghost button keeps its usual colours when disabled.
    if (disabledLook())
        return t.mutedForeground;
    switch (m_variant) {
    case AppButtonVariant::primary:
        return t.primaryForeground;
    case AppButtonVariant::secondary:
        return t.foreground;
    case AppButtonVariant::tint:
        // The accent pair: the brand red's own tint, with a red that reads on it in both themes.
        return t.accentForeground;
    case AppButtonVariant::ghost:
        return t.mutedForeground;
    }
    return t.foreground;
}

QColor AppButton::backgroundColor() const
{
    const auto& t = tokensFor(this);
    if (disabledLook())
        return t.muted;
    switch (m_variant) {
    case AppButtonVariant::primary:
        return t.primary;
    case AppButtonVariant::secondary:
        return t.background;
    case AppButtonVariant::tint:
        return t.accent;
    case AppButtonVariant::ghost:
        // An invalid colour stands for no fill, and paintEvent tests for it before it paints.
        return QColor();
    }
    return QColor();
}

QColor AppButton::outlineColor() const
{
    if (m_variant == AppButtonVariant::secondary)
        return tokensFor(this).input;
    return QColor();
}

QColor AppButton::inkColor() const
{
    return foregroundColor();
}

double AppButton::inkRadius() const
{
    // Unlike metrics(), this takes the radius from the widget's current theme, so corners and ink
    // follow a theme switch.
    return appButtonMetrics(m_size, radiiFor(this)).radius;
}

bool AppButton::focusRingNeedsGap() const
{
    // A ring in the same colour as the fill would merge with it.
    return backgroundColor() == tokensFor(this).ring;
}

QSize AppButton::sizeHint() const
{
    const AppButtonMetrics m = metrics();
    double content = 0;
    if (m_loading) {
        content = m.iconSize;
    } else {
        // Rounding up keeps the hint from falling a fraction short, which would cut the label at
        // its own preferred size. A medium button with a leading icon and a label 50.2 wide needs
        // 51 + 18 + 8 = 77, plus 2 * 20 of padding, so 117. While loading it asks for 40 + 18 =
        // 58.
        content = std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(m_label));
        if (!m_leading.isEmpty())
            content += m.iconSize + m.gap;
        if (!m_trailing.isEmpty())
            content += m.gap + m.iconSize;
    }
    return QSize(static_cast<int>(std::ceil(2 * m.padding + content)), static_cast<int>(m.height));
}

QSize AppButton::minimumSizeHint() const
{
    // The label may shrink away (with an ellipsis); the padding and icons stay.
    const AppButtonMetrics m = metrics();
    double content = m_loading ? m.iconSize : 0;
    if (!m_loading) {
        if (!m_leading.isEmpty())
            content += m.iconSize + m.gap;
        if (!m_trailing.isEmpty())
            content += m.gap + m.iconSize;
    }
    return QSize(static_cast<int>(std::ceil(2 * m.padding + content)), static_cast<int>(m.height));
}

QString AppButton::displayedLabel() const
{
    if (m_loading)
        return {};
    const AppButtonMetrics m = metrics();
    // The room is what padding and icons leave over. A medium button 100 wide with one icon has
    // 100 - 40 - 26 = 34 for its label. On a very narrow button the sum turns negative, so it is
    // held at zero before the text is cut.
    double room = width() - 2 * m.padding;
    if (!m_leading.isEmpty())
        room -= m.iconSize + m.gap;
    if (!m_trailing.isEmpty())
        room -= m.gap + m.iconSize;
    return QFontMetricsF(labelFont()).elidedText(m_label, Qt::ElideRight, std::max(0.0, room));
}

void AppButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppButtonMetrics m = metrics();
    // The radius in m belongs to the standard scale; the theme's own comes from inkRadius().
    const double radius = inkRadius();
    const QRectF box = QRectF(rect());
    const QColor bg = backgroundColor();
    const QColor fg = foregroundColor();
    const QColor outline = outlineColor();
    if (bg.isValid())
        p.fillPath(roundedRect(box, radius), bg);
    if (outline.isValid()) {
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        // The inset of half a pixel puts the whole 1-pixel line inside the widget, where its outer
        // half would otherwise be clipped.
        p.drawPath(roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    }
    // The ink goes over the fill and outline but under the label and icons, which keep their full
    // colour.
    paintInk(p);

    if (m_loading) {
        const QRectF square(box.center().x() - m.iconSize / 2, box.center().y() - m.iconSize / 2, m.iconSize,
                            m.iconSize);
        paintSpinner(p, square, fg, 2, m_spin);
        return;
    }

    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const QString shown = displayedLabel();
    // The width is measured on the label as cut, so the group of icons and text is centred by what
    // is really drawn.
    double content = fm.horizontalAdvance(shown);
    if (!m_leading.isEmpty())
        content += m.iconSize + m.gap;
    if (!m_trailing.isEmpty())
        content += m.gap + m.iconSize;
    // Content is centred, but never starts inside the left padding. With 76 of content in a medium
    // button 160 wide, x is (160 - 76) / 2 = 42.
    double x = std::max(m.padding, (box.width() - content) / 2);
    const double cy = box.center().y();
    if (!m_leading.isEmpty()) {
        paintIcon(p, QRectF(x, cy - m.iconSize / 2, m.iconSize, m.iconSize), m_leading, fg, m.iconSize);
        x += m.iconSize + m.gap;
    }
    p.setFont(font);
    p.setPen(fg);
    // drawText with a point expects the baseline. Going up half the text height and down by the
    // ascent centres the line: with cy = 22, height 20 and ascent 15 the baseline is at 27.
    p.drawText(QPointF(x, cy - fm.height() / 2 + fm.ascent()), shown);
    x += fm.horizontalAdvance(shown);
    if (!m_trailing.isEmpty()) {
        x += m.gap;
        paintIcon(p, QRectF(x, cy - m.iconSize / 2, m.iconSize, m.iconSize), m_trailing, fg, m.iconSize);
    }
}

} // namespace tarvo::ui

#include "moc_app_button.cpp"

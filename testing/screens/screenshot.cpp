/*
 * Shows a page in a window of its own, lets it settle and grabs pictures of it, then inspects the
 * live widgets for text and controls a user could not read or reach. Layout checks walk the widget
 * tree and compare geometry alone. Contrast checks walk it too, but fall back on the grabbed
 * picture where a component does not tell its own fill. Picture and tree must therefore belong
 * together: same window, same state, nothing moved in between. The checks return their findings as
 * texts, so one run reports them all.
 */
#include "testing/screens/screenshot.h"

#include "testing/run_task.h"
#include "theme/theme_access.h"
#include "ui/app_avatar.h"
#include "ui/app_button.h"
#include "ui/app_chip.h"
#include "ui/app_field.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/count_badge.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/status_badge.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo::testing {

namespace {
QString nameOf(const QWidget* w)
{
    const QString name = w->objectName().isEmpty() ? QStringLiteral("<unnamed>") : w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + name;
}

// Scroll areas and the widgets they manage lay out their own children (viewports, bars, corners).
bool managesChildren(const QWidget* w)
{
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr;
}

// Checks the visible children of `parent` against it and against each other, then goes down into
// each. Geometry is relative to the parent, so only siblings are ever compared.
void collect(const QWidget* parent, QStringList& problems)
{
    QList<const QWidget*> shown;
    for (const QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        // A child window has screen coordinates, so it cannot be compared with its siblings.
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        shown << w;
    }
    const QRect inside = parent->rect();
    const bool ownLayout = managesChildren(parent);
    for (int i = 0; i < shown.size(); ++i) {
        const QWidget* w = shown[i];
        // An empty widget paints nothing; it is skipped together with its children.
        if (w->width() <= 0 || w->height() <= 0)
            continue;
        // The content of a scroll area may be taller than its viewport (it scrolls), never wider.
        if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) && parent->objectName() == QStringLiteral("qt_scrollarea_viewport")) {
            // Height is left unchecked here. In a viewport 300 wide, a child at x 10 with width
            // 295 ends at 305 and is reported.
            if (w->x() < 0 || w->x() + w->width() > inside.width())
                problems << nameOf(w) + QStringLiteral(" is wider than the scroll area showing it");
        } else if (!ownLayout && !inside.contains(w->geometry())) {
            problems << nameOf(w) + QStringLiteral(" reaches outside ") + nameOf(parent);
        }
        // The displayed label differs from the full one once the button had to shorten it.
        if (const auto* button = qobject_cast<const ui::AppButton*>(w); button && button->displayedLabel() != button->label())
            problems << nameOf(w) + QStringLiteral(" shows its label cut: ") + button->displayedLabel();
        // Catches wrapped text squeezed by its layout: it may lie well inside its parent and still
        // lose its last lines.
        if (w->hasHeightForWidth() && w->height() < w->heightForWidth(w->width()))
            problems << nameOf(w) + QStringLiteral(" is cut: %1 high where its content needs %2")
                                        .arg(w->height())
                                        .arg(w->heightForWidth(w->width()));
        // Starting at i + 1 takes each pair once, so an overlap is reported a single time. Widgets
        // that merely touch do not intersect.
        for (int j = i + 1; j < shown.size() && !ownLayout; ++j) {
            const QWidget* other = shown[j];
            if (other->width() <= 0 || other->height() <= 0)
                continue;
            // An overlay covers the page on purpose.
            if (qobject_cast<const ui::OverlayRoute*>(w) || qobject_cast<const ui::OverlayRoute*>(other))
                continue;
            if (w->geometry().intersects(other->geometry()))
                problems << nameOf(w) + QStringLiteral(" overlaps ") + nameOf(other);
        }
        collect(w, problems);
    }
}
} // namespace

OffscreenPage::OffscreenPage(QWidget* page, QSize size, theme::Brightness brightness)
    : m_window(std::make_unique<QWidget>()), m_page(page)
{
    m_window->setObjectName(QStringLiteral("offscreen-window"));
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // As the program shows a page: under the application's light theme, in a window that is light
    // until the desktop's choice is known and then switches while the page is up.
    if (!theme::findAppTheme(nullptr)) {
        // The application theme is set only when there is none, and remembered, so that the
        // destructor clears just what this page brought in.
        theme::applyAppTheme(theme::BrandThemeMaterialX::light());
        m_ownsAppTheme = true;
    }
    theme::applyAppTheme(m_window.get(), theme::BrandThemeMaterialX::light());
    layout->addWidget(page);
    m_window->resize(size);
    m_window->show();
    settle();
    // Dark comes after the page was shown and settled in light, so a widget that fails to follow a
    // theme change shows up in the dark picture.
    if (brightness == theme::Brightness::dark) {
        theme::applyAppTheme(m_window.get(), theme::BrandThemeMaterialX::dark());
        settle();
    }
}

OffscreenPage::~OffscreenPage()
{
    // The window goes first and takes the page with it. Events then run so that objects left to
    // deleteLater() go while the application theme still stands; the theme is cleared last.
    m_window.reset();
    tarvo::testing::processEvents();
    if (m_ownsAppTheme)
        theme::clearAppTheme();
}

void OffscreenPage::settle()
{
    // The first rounds let pending work change the widgets, activate() applies the layout that
    // results, and the last rounds deliver the events this raised.
    tarvo::testing::processEvents(10);
    m_window->layout()->activate();
    tarvo::testing::processEvents(5);
}

QImage OffscreenPage::render()
{
    settle();
    return m_window->grab().toImage();
}

void OffscreenPage::saveIfAsked(const QString& name)
{
    const QString dir = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    render().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

QStringList layoutProblems(const QWidget* root)
{
    QStringList problems;
    collect(root, problems);
    return problems;
}

namespace {
// `top` over `bottom`, for text drawn translucent.
QColor over(const QColor& top, const QColor& bottom)
{
    // Contrast is defined for opaque colours, so the mix comes out opaque: black at alpha 0.5 over
    // white gives mid grey, 0 * 0.5 + 1 * 0.5 = 0.5 in each channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// The part of `widget` that shows, in window coordinates: its rectangle cut by every widget above it.
QRect shownRect(const QWidget* widget)
{
    const QWidget* window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // A label 100 high at y 250 in a viewport 300 high keeps 50 rows; one scrolled right out gives
    // an empty rectangle. Siblings lying on top are not considered here, see isCovered().
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    return shown & window->rect();
}

struct TextLook {
    QString text;
    QColor colour;
    std::optional<QColor> fill; // the component's own fill behind the text, when it has one
};

// The text a widget draws and its colours, or nothing for kinds not known here and for a button
// that is loading. Callers still visit the children of such widgets.
std::optional<TextLook> lookOf(const QWidget* w)
{
    // A translucent fill is no answer by itself, since what lies below shines through; without a
    // fill the caller reads the colour from the picture.
    const auto opaque = [](const QColor& c) {
        return c.isValid() && c.alpha() == 255 ? std::optional<QColor>(c) : std::nullopt;
    };
    if (const auto* text = qobject_cast<const ui::AppText*>(w))
        return TextLook{text->displayedText(), text->color(), std::nullopt};
    if (const auto* button = qobject_cast<const ui::AppButton*>(w)) {
        if (button->isLoading())
            return std::nullopt;
        return TextLook{button->displayedLabel(), button->foregroundColor(), opaque(button->backgroundColor())};
    }
    if (const auto* badge = qobject_cast<const ui::StatusBadge*>(w))
        return TextLook{badge->label(), badge->textColor(), opaque(badge->fillColor())};
    if (const auto* chip = qobject_cast<const ui::AppChip*>(w))
        return TextLook{chip->label(), chip->labelColor(), opaque(chip->fillColor())};
    if (const auto* avatar = qobject_cast<const ui::AppAvatar*>(w))
        return TextLook{avatar->initials(), avatar->textColor(), opaque(avatar->fillColor())};
    // Only entered text counts: an empty field yields an empty text, which the caller skips.
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return TextLook{edit->text(), edit->palette().color(QPalette::Text), std::nullopt};
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return TextLook{edit->toPlainText(), edit->palette().color(QPalette::Text), std::nullopt};
    return std::nullopt;
}

// Whether something else lies over the middle of `area` (a dialog's scrim, a gate): text under a
// cover is not there to be read.
bool isCovered(const QWidget* w, const QRect& area)
{
    const QWidget* top = w->window()->childAt(area.center());
    // Finding the widget itself, a child of it or one of its ancestors at that point is no cover;
    // only a widget from another branch of the tree is.
    return top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w);
}

// Visits the descendants of `parent`, not `parent` itself. `picture` must show their whole window,
// because areas are looked up in window coordinates.
void collectContrast(const QWidget* parent, const QImage& picture, double minimum, QStringList& problems)
{
    for (const QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        collectContrast(w, picture, minimum, problems);
        if (!w->isEnabled())
            continue; // disabled controls are out of the rule
        const std::optional<TextLook> look = lookOf(w);
        if (!look || look->text.trimmed().isEmpty())
            continue;
        const QRect area = shownRect(w);
        if (area.isEmpty() || isCovered(w, area))
            continue;
        // The commonest colour stands for the background, as glyphs usually cover less of the area
        // than what is behind them.
        const QColor behind = look->fill ? *look->fill : commonColor(picture, area);
        const double ratio = theme::contrastRatio(over(look->colour, behind), behind);
        // The small allowance absorbs rounding: with a minimum of 4.5, a computed 4.4999999999
        // passes and 4.49 does not.
        if (ratio + 1e-9 < minimum)
            problems << QStringLiteral("%1 \"%2\": %3 on %4 is %5:1")
                            .arg(nameOf(w), look->text, look->colour.name(QColor::HexArgb), behind.name())
                            .arg(ratio, 0, 'f', 2);
    }
}

// The segments of a segmented control, each on its own fill.
void collectSegments(const QWidget* parent, double minimum, QStringList& problems)
{
    for (const auto* segmented : parent->findChildren<const ui::AppSegmented*>()) {
        if (!segmented->isVisible() || !segmented->isEnabled() || shownRect(segmented).isEmpty() ||
            isCovered(segmented, shownRect(segmented)))
            continue;
        const theme::ColorTokens& tokens = ui::tokensFor(segmented);
        for (int i = 0; i < segmented->segments().size(); ++i) {
            // The selected segment is raised on `background`, the others lie on the `muted` track.
            const QColor behind = i == segmented->selected() ? tokens.background : tokens.muted;
            const double ratio = theme::contrastRatio(over(segmented->textColorOf(i), behind), behind);
            if (ratio + 1e-9 < minimum)
                problems << QStringLiteral("%1 segment %2: %3:1").arg(nameOf(segmented)).arg(i).arg(ratio, 0, 'f', 2);
        }
    }
}
} // namespace

QColor commonColor(const QImage& picture, const QRect& area)
{
    // Widget coordinates are logical, the picture's are device pixels: at ratio 2 an area at (10,
    // 20) sized 50 x 30 is read at (20, 40) sized 100 x 60. Cutting to the picture keeps pixel()
    // in range.
    const double ratio = picture.devicePixelRatio();
    const QRect pixels = QRect(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                               QSize(int(area.width() * ratio), int(area.height() * ratio)))
                             .intersected(picture.rect());
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    QRgb best = 0;
    // Starting below zero lets the first colour win at once; among equal counts the first one met
    // stays, in the hash's unspecified order. With no pixels the result is black.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QStringList contrastProblems(const QWidget* root, const QImage& picture, double minimum)
{
    QStringList problems;
    collectContrast(root, picture, minimum, problems);
    collectSegments(root, minimum, problems);
    return problems;
}

bool isFullyVisible(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return false;
    // Whole means that no ancestor cuts anything off; a widget covered by a sibling still counts
    // as visible.
    const QRect whole(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return !whole.isEmpty() && shownRect(widget) == whole;
}

QStringList readAndReachProblems(const QWidget* window, const QImage& picture, const QStringList& mustShow)
{
    QStringList problems = contrastProblems(window, picture);
    for (const QString& name : notFullyVisible(window, mustShow))
        problems << name + QStringLiteral(" does not show whole");
    return problems;
}

QStringList notFullyVisible(const QWidget* window, const QStringList& names)
{
    QStringList missing;
    for (const QString& name : names) {
        bool shown = false;
        // Several widgets may share a name, and one showing whole is enough. A name that matches
        // no widget is reported as missing.
        for (const QWidget* w : window->findChildren<const QWidget*>(name))
            shown = shown || isFullyVisible(w);
        if (!shown)
            missing << name;
    }
    return missing;
}

// Being a child of the watched widget, the counter goes with it at the latest.
VisibilityChanges::VisibilityChanges(QWidget* watched) : QObject(watched)
{
    watched->installEventFilter(this);
}

bool VisibilityChanges::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        ++m_count;
    // The event is only counted, never consumed, so the widget shows and hides as usual. Hiding
    // and showing again adds two.
    return false;
}

} // namespace tarvo::testing

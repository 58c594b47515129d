// The style sheet of the standard widgets, generated from a theme's colours, so that screens made
// of standard widgets take the same look as the app's own components.
#include "theme/app_theme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace tarvo::theme {

namespace {

// An opaque colour is written as #rrggbb, a form that has no room for alpha; one with transparency
// becomes rgba() with alpha as an integer from 0 to 255, so black at alpha 128 gives "rgba(0, 0,
// 0, 128)". Rules below join these strings straight into declarations such as "1px solid ...".
QString css(const QColor& c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Colour for a hover or press state: `colour` at `opacity` is blended over `base` here, and the
// rule gets the finished colour. `base` therefore has to be the fill the widget shows at rest or
// the surface behind it, otherwise the state jumps to an unrelated shade. As an example, white at
// 0.08 over black adds about 20 to each channel.
QString overlay(const QColor& colour, double opacity, const QColor& base)
{
    return css(alphaBlend(withOpacity(colour, opacity), base));
}

// Indicator pictures (check boxes, radios, switches) are drawn once per colour set and kept as
// files the style sheet refers to by path. They are kept in the user's cache folder, named by
// their colours and by the version of their drawing, so a later start finds them drawn; where
// no cache folder can be made they go to a folder that lives as long as the program.
constexpr int kIndicatorDrawing = 1; // raise when a drawing below changes

// Gives the folder's path, or an empty string when neither the cache folder nor the temporary one
// could be made; saveIndicator then draws nothing and gives an empty path.
const QString& indicatorFolder()
{
    // The lambda runs on the first call only and its answer is kept, even an empty one, so a
    // failure is not tried again until the program restarts.
    static const QString folder = [] {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!cache.isEmpty()) {
            // The drawing number becomes part of the folder name, "indicators-1" at present.
            // Raising it leads to a new, empty folder, so pictures made by the earlier drawing
            // code are no longer found and everything is drawn again.
            const QString path =
                QDir(cache).filePath(QStringLiteral("indicators-%1").arg(kIndicatorDrawing));
            // mkpath also succeeds when the folder is already there, which is the usual case after
            // the first start.
            if (QDir().mkpath(path))
                return path;
        }
        // Static because QTemporaryDir deletes its folder when it is destroyed; a plain local
        // would remove the folder before the returned path was ever used.
        static QTemporaryDir fallback;
        return fallback.isValid() ? fallback.path() : QString();
    }();
    return folder;
}

constexpr int kImageScale = 2; // drawn at twice the size, so they stay sharp on scaled screens

// Gives the path of the picture `name`, drawing it only when no such file exists. The name alone
// decides reuse: a file that is found is returned without comparing its contents or size. `draw`
// works in logical coordinates and is called before this function returns, if at all, so callers
// may pass lambdas that capture their locals by reference. An empty result means that there is no
// picture.
QString saveIndicator(const QString& name, QSize logicalSize, const std::function<void(QPainter&)>& draw)
{
    const QString& folder = indicatorFolder();
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (QFile::exists(path))
        return path;
    // An 18 x 18 indicator becomes a 36 x 36 pixel image.
    QImage image(logicalSize * kImageScale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting; the parts a drawing
    // leaves untouched stay see-through and show the widget behind.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed and saved below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Lets the drawings use logical units: a point at (9, 9) lands on pixel position (18, 18),
        // and pen widths double as well.
        p.scale(kImageScale, kImageScale);
        draw(p);
    }
    // Set only after painting. A painter opened on an image that already has ratio 2 scales by 2
    // itself, and together with the scale above the shapes would come out four times as large.
    image.setDevicePixelRatio(kImageScale);
    // Written under another name and moved into place, so a start running beside this one never
    // reads half a picture. Stored without compression: the files are small.
    QSaveFile file(path);
    // The steps run in this order and stop at the first failure; nothing appears under the final
    // name until commit succeeds. After a failure the file may still exist because another running
    // start has put it there, and then that one is used.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG", 100) || !file.commit())
        return QFile::exists(path) ? path : QString();
    return path;
}

// Paths of the picture files, not the pictures themselves. A member is empty when its picture
// could not be saved.
struct Indicators {
    QString checkOff, checkOn, checkOffDisabled, checkOnDisabled;
    QString radioOff, radioOn;
    QString switchOff, switchOn, switchOffDisabled, switchOnDisabled;
    QString chevronDown, chevronDownDisabled;
    QString stepUp, stepUpDisabled, stepDown, stepDownDisabled;
};

// A chevron pointing down (or up) in a square of `side`, stroked in `colour`.
std::function<void(QPainter&)> chevron(double side, bool up, const QColor& colour)
{
    // Captures by value, since the returned function outlives this call and its parameters.
    return [=](QPainter& p) {
        // The arrow is half as wide as the square and a quarter as high, centred both ways. For
        // side 18: w = 9, h = 4.5, x = 4.5, y = 6.75, so the downward arrow runs from (4.5, 6.75)
        // to its tip at (9, 11.25) and back up to (13.5, 6.75).
        const double w = side * 0.5;
        const double h = side * 0.25;
        const double x = (side - w) / 2;
        const double y = (side - h) / 2;
        QPainterPath path;
        // y grows downwards, so the upward arrow has its ends at y + h and its tip at y.
        if (up) {
            path.moveTo(x, y + h);
            path.lineTo(side / 2, y);
            path.lineTo(x + w, y + h);
        } else {
            path.moveTo(x, y);
            path.lineTo(side / 2, y + h);
            path.lineTo(x + w, y);
        }
        // The pen reaches 1 unit past the path on each side. The margins around the path are wider
        // than that in both sizes used here, 18 and 14, so the round ends are not cut off.
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
}

// Hexadecimal text of the colour with alpha first, used in file names: opaque black gives
// "ff000000". Alpha is included, so two colours that differ only in transparency get different
// names.
QString key(const QColor& c)
{
    return QString::number(c.rgba(), 16);
}

// Collects the path of each indicator for these colours, drawing those that have no file yet. The
// first call for a new set of colours therefore writes to disk, while later calls mostly just
// check that the files exist.
Indicators makeIndicators(const ColorTokens& t)
{
    Indicators in;
    // Width of the check box outline; here `side` is a pen width, not the edge of a square as in
    // chevron.
    const double side = 1.5;
    // Builds the drawing function for one check box state. The inner lambda copies the colours, so
    // it does not depend on the references passed in. `outline` is read only for an empty box,
    // `fill` and `mark` only for a ticked one, which is why callers pass {} for the rest.
    auto checkBox = [&](bool on, const QColor& fill, const QColor& mark, const QColor& outline) {
        return [=](QPainter& p) {
            // The pen is centred on the rectangle's edge, so the box is inset by half the pen plus
            // a margin of 1. It runs from 1.75 to 16.25, and the 1.5 wide stroke then covers 1 to
            // 17.
            const QRectF box(side / 2 + 1, side / 2 + 1, 18 - side - 2, 18 - side - 2);
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                // The ticked box has no outline, so its rectangle grows by half a pen width, 0.75,
                // on each side. It also covers 1 to 17, and the box keeps its outer size when it
                // is ticked.
                p.drawRoundedRect(box.adjusted(-side / 2, -side / 2, side / 2, side / 2), themeconst::checkboxRadius,
                                  themeconst::checkboxRadius);
                // Drawn after the fill, which would otherwise hide it.
                QPainterPath tick;
                tick.moveTo(4.5, 9.2);
                tick.lineTo(7.6, 12.2);
                tick.lineTo(13.5, 6.2);
                p.setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
            } else {
                // The empty box is only stroked; its inside stays transparent, so it takes on
                // whatever surface it is placed on.
                p.setPen(QPen(outline, side));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box, themeconst::checkboxRadius, themeconst::checkboxRadius);
            }
        };
    };
    const QString k = key(t.primary) + key(t.input) + key(t.muted) + key(t.mutedForeground) + key(t.border);
    in.checkOff = saveIndicator(QStringLiteral("check-off-") + k, QSize(18, 18),
                                checkBox(false, {}, {}, t.input));
    in.checkOn = saveIndicator(QStringLiteral("check-on-") + k, QSize(18, 18),
                               checkBox(true, t.primary, t.primaryForeground, {}));
    in.checkOffDisabled = saveIndicator(QStringLiteral("check-off-dis-") + k, QSize(18, 18),
                                        checkBox(false, {}, {}, t.border));
    in.checkOnDisabled = saveIndicator(QStringLiteral("check-on-dis-") + k, QSize(18, 18),
                                       checkBox(true, t.muted, t.mutedForeground, {}));
    // A new painter has no brush, so only the ring is drawn and the middle stays transparent. With
    // the pen of 2 the ring covers 1 to 17, the same extent as the check box.
    in.radioOff = saveIndicator(QStringLiteral("radio-off-") + k, QSize(18, 18), [&](QPainter& p) {
        p.setPen(QPen(t.mutedForeground, 2));
        p.drawEllipse(QRectF(2, 2, 14, 14));
    });
    // The same ring in the primary colour with a dot inside. The ring's inner edge is at 3 and the
    // dot starts at 5, which leaves a gap of 2 around it.
    in.radioOn = saveIndicator(QStringLiteral("radio-on-") + k, QSize(18, 18), [&](QPainter& p) {
        p.setPen(QPen(t.primary, 2));
        p.drawEllipse(QRectF(2, 2, 14, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
        p.drawEllipse(QRectF(5, 5, 8, 8));
    });
    // Builds the drawing function for a switch. `enabled` only affects the track of a switch that
    // is on; when it is off the drawing is the same either way.
    auto switchPicture = [&](bool on, bool enabled) {
        return [=](QPainter& p) {
            // With the outline of 2 the track covers 0 to 52 by 0 to 32, exactly the picture's
            // size. The corner radius of 15 is half the height of 30, so the ends are half
            // circles.
            const QRectF track(1, 1, 50, 30);
            const QColor trackFill = on ? (enabled ? t.primary : t.mutedForeground) : t.muted;
            // An on track is outlined in its own fill colour, so no separate edge shows; an off
            // track gets a visible border.
            const QColor outline = on ? trackFill : t.border;
            const QColor thumb = on ? t.primaryForeground : t.mutedForeground;
            p.setPen(QPen(outline, 2));
            p.setBrush(trackFill);
            p.drawRoundedRect(track, 15, 15);
            p.setPen(Qt::NoPen);
            p.setBrush(thumb);
            // The thumb grows and moves when on. On, it is 24 wide and spans x 24 to 48; off, it
            // is 16 wide and spans x 8 to 24. Both are centred on the track's middle line at y =
            // 16.
            if (on)
                p.drawEllipse(QPointF(36, 16), 12, 12);
            else
                p.drawEllipse(QPointF(16, 16), 8, 8);
        };
    };
    in.switchOff = saveIndicator(QStringLiteral("switch-off-") + k, QSize(52, 32), switchPicture(false, true));
    in.switchOn = saveIndicator(QStringLiteral("switch-on-") + k, QSize(52, 32), switchPicture(true, true));
    in.switchOffDisabled = saveIndicator(QStringLiteral("switch-off-dis-") + k, QSize(52, 32),
                                         switchPicture(false, false));
    in.switchOnDisabled = saveIndicator(QStringLiteral("switch-on-dis-") + k, QSize(52, 32),
                                        switchPicture(true, false));
    // The arrows depend on these two colours alone, so a change of any other colour finds the same
    // arrow files again.
    const QString arrows = key(t.mutedForeground) + key(t.border);
    in.chevronDown = saveIndicator(QStringLiteral("chevron-down-") + arrows, QSize(18, 18),
                                   chevron(18, false, t.mutedForeground));
    in.chevronDownDisabled = saveIndicator(QStringLiteral("chevron-down-dis-") + arrows, QSize(18, 18),
                                           chevron(18, false, t.border));
    // The steppers are drawn at 14, smaller than the 18 of the drop-down arrow, because two of
    // them share the height of one field. The rules for up-arrow and down-arrow below ask for the
    // same 14px.
    in.stepUp = saveIndicator(QStringLiteral("step-up-") + arrows, QSize(14, 14), chevron(14, true, t.mutedForeground));
    in.stepUpDisabled = saveIndicator(QStringLiteral("step-up-dis-") + arrows, QSize(14, 14), chevron(14, true, t.border));
    in.stepDown = saveIndicator(QStringLiteral("step-down-") + arrows, QSize(14, 14),
                                chevron(14, false, t.mutedForeground));
    in.stepDownDisabled = saveIndicator(QStringLiteral("step-down-dis-") + arrows, QSize(14, 14),
                                        chevron(14, false, t.border));
    return in;
}

// The quotes keep paths with spaces in one piece, and forward slashes are needed because a
// backslash starts an escape in a style sheet.
QString url(const QString& path)
{
    return QStringLiteral("url(\"%1\")").arg(QDir::fromNativeSeparators(path));
}

} // namespace

// Builds the whole sheet as text, rule by rule. The order matters: when two rules fit a widget,
// the more specific selector wins, a state or property counting for more than a class name, and
// between equals the later one wins. Several rules below stand where they do, or repeat values,
// because of this. Qt class selectors also match subclasses, so a QAbstractSpinBox rule reaches
// date fields too.
QString AppTheme::styleSheet() const
{
    // Without colours there is nothing to build from, so the result is an empty sheet.
    if (!colors)
        return {};
    const ColorTokens& t = colors->tokens;
    const ColorScheme& s = scheme;
    const QString body = text.bodyMedium.family;
    const QString display = text.titleLarge.family;
    // Despite its name this is the scheme's `primaryContainer` as it stands, with no blending done
    // here. Lists and trees use it for selected rows, while the combo box popup takes
    // `primaryTint()` instead.
    const QString primaryTintOverBg = css(s.primaryContainer);
    const Indicators in = makeIndicators(t);

    QString q;
    // Appends one block to `q`. The parameter `body` hides the font family of the same name inside
    // this lambda only.
    auto rule = [&q](const QString& selector, const QString& body) {
        q += selector + QStringLiteral(" {\n") + body + QStringLiteral("}\n");
    };
    // Turns the pairs into lines, so {"border", "none"} becomes "  border: none;". They keep their
    // order, which counts where a shorthand such as `border` comes before `border-bottom`. Both
    // arguments go into a single arg() call, so a percent sign in a value is not taken for a
    // placeholder.
    auto decl = [](std::initializer_list<std::pair<const char*, QString>> items) {
        QString out;
        for (const auto& [k, v] : items)
            out += QStringLiteral("  %1: %2;\n").arg(QLatin1String(k), v);
        return out;
    };

    // Text colours for every widget: a palette alone does not reach widgets under a style sheet.
    rule(QStringLiteral("QWidget"),
         decl({{"color", css(t.foreground)}, {"selection-background-color", css(t.ring)},
               {"selection-color", css(t.background)}}));
    // The state makes this more specific than a plain class rule such as the one for QPushButton,
    // so it would also win over the text colours set there.
    rule(QStringLiteral("QWidget:disabled"), decl({{"color", css(t.mutedForeground)}}));
    // Standard dialogs on `popover`; tool and status bars on the page background like the app bar.
    rule(QStringLiteral("QDialog"), decl({{"background-color", css(t.popover)}}));
    rule(QStringLiteral("QToolBar, QStatusBar"),
         decl({{"background-color", css(t.background)}, {"border", QStringLiteral("none")}}));
    rule(QStringLiteral("QToolTip"),
         decl({{"background-color", css(s.inverseSurface)}, {"color", css(s.onInverseSurface)},
               {"border", QStringLiteral("none")}, {"padding", QStringLiteral("6px 10px")},
               {"font-family", QStringLiteral("\"%1\"").arg(body)}, {"font-size", QStringLiteral("13px")}}));

    // Filled buttons: the default push button.
    rule(QStringLiteral("QPushButton"),
         decl({{"background-color", css(t.primary)},
               {"color", css(t.primaryForeground)},
               {"border", QStringLiteral("none")},
               {"border-radius", QStringLiteral("12px")},
               {"padding", QStringLiteral("10px 24px")},
               {"min-height", QStringLiteral("20px")},
               {"font-family", QStringLiteral("\"%1\"").arg(body)},
               {"font-size", QStringLiteral("14px")},
               {"font-weight", QStringLiteral("700")}}));
    rule(QStringLiteral("QPushButton:hover, QPushButton:focus"),
         decl({{"background-color", overlay(t.primaryForeground, 0.08, t.primary)}}));
    // Has to follow the hover rule: a pressed button is normally hovered as well, both selectors
    // weigh the same, and the later one decides.
    rule(QStringLiteral("QPushButton:pressed"), decl({{"background-color", overlay(t.primaryForeground, 0.1, t.primary)}}));
    rule(QStringLiteral("QPushButton:disabled"),
         decl({{"background-color", css(t.muted)}, {"color", css(t.mutedForeground)}}));
    // Outlined buttons: a push button with variant="outlined".
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]"),
         decl({{"background-color", QStringLiteral("transparent")},
               {"color", css(t.primary)},
               {"border", QStringLiteral("1px solid %1").arg(css(t.border))},
               {"padding", QStringLiteral("12px 20px")},
               {"min-width", QStringLiteral("24px")},
               {"min-height", QStringLiteral("22px")}}));
    // Text buttons: variant="text", and tool buttons.
    rule(QStringLiteral("QPushButton[variant=\"text\"], QToolButton"),
         decl({{"background-color", QStringLiteral("transparent")},
               {"color", css(t.primary)},
               {"border", QStringLiteral("none")},
               {"border-radius", QStringLiteral("12px")},
               {"padding", QStringLiteral("8px 12px")},
               {"font-family", QStringLiteral("\"%1\"").arg(body)},
               {"font-size", QStringLiteral("14px")},
               {"font-weight", QStringLiteral("700")}}));
    // The states are repeated for the variants because QPushButton[variant=...] weighs as much as
    // QPushButton:hover and comes later, so its transparent background would cancel the filled
    // button's hover. The tint goes over the page background, as these buttons have no fill of
    // their own.
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:hover, QPushButton[variant=\"outlined\"]:focus, "
                        "QPushButton[variant=\"text\"]:hover, QPushButton[variant=\"text\"]:focus, "
                        "QToolButton:hover, QToolButton:focus"),
         decl({{"background-color", overlay(t.primary, 0.08, t.background)}}));
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:pressed, QPushButton[variant=\"text\"]:pressed, "
                        "QToolButton:pressed"),
         decl({{"background-color", overlay(t.primary, 0.1, t.background)}}));
    // Needed for the text colour: the variant rules above weigh as much as QPushButton:disabled
    // and come after it, so a disabled button would otherwise keep the primary colour.
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:disabled, QPushButton[variant=\"text\"]:disabled, "
                        "QToolButton:disabled"),
         decl({{"background-color", QStringLiteral("transparent")}, {"color", css(t.mutedForeground)}}));

    // Input fields.
    const QString inputs = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox");
    rule(inputs, decl({{"background-color", css(t.card)},
                       {"color", css(t.foreground)},
                       {"border", QStringLiteral("1px solid %1").arg(css(t.border))},
                       {"border-radius", QStringLiteral("10px")},
                       {"padding", QStringLiteral("13px 15px")},
                       {"selection-background-color", css(t.ring)},
                       {"selection-color", css(t.background)},
                       {"font-family", QStringLiteral("\"%1\"").arg(body)},
                       {"font-size", QStringLiteral("14px")},
                       {"letter-spacing", QStringLiteral("%1px").arg(text.bodyMedium.letterSpacing)}}));
    // The border grows by 1px and the padding shrinks by 1px, so the text does not move on focus:
    // 1 + 13 = 2 + 12 vertically and 1 + 15 = 2 + 14 horizontally. Change these values together
    // with those of the resting rule.
    rule(QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, "
                        "QComboBox:focus"),
         decl({{"border", QStringLiteral("2px solid %1").arg(css(t.ring))}, {"padding", QStringLiteral("12px 14px")}}));
    // Only the colour changes; the width stays that of the resting border. The rule follows the
    // focus rule, which weighs the same, so the error colour wins over the ring colour. Qt
    // evaluates property selectors when a widget is polished, so one that changes `error` later
    // has to be polished again to show it.
    rule(QStringLiteral("QLineEdit[error=\"true\"], QTextEdit[error=\"true\"], QPlainTextEdit[error=\"true\"], "
                        "QAbstractSpinBox[error=\"true\"], QComboBox[error=\"true\"]"),
         decl({{"border-color", css(t.destructive)}}));
    // Sets the border only; the padding still comes from the plain focus rule, so the text stays
    // in place here too.
    rule(QStringLiteral("QLineEdit[error=\"true\"]:focus, QTextEdit[error=\"true\"]:focus, "
                        "QPlainTextEdit[error=\"true\"]:focus, QAbstractSpinBox[error=\"true\"]:focus, "
                        "QComboBox[error=\"true\"]:focus"),
         decl({{"border", QStringLiteral("2px solid %1").arg(css(t.destructive))}}));
    rule(QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, "
                        "QComboBox:disabled"),
         decl({{"color", css(t.mutedForeground)}}));
    // The drop-down arrow of combo boxes and date fields, and the steppers of spin boxes.
    rule(QStringLiteral("QComboBox, QDateEdit[calendarPopup=\"true\"]"), decl({{"padding-right", QStringLiteral("40px")}}));
    // The focus rule's `padding` shorthand would reset the right side to 14px and let text run
    // under the arrow. 39px plus the 2px border equals the resting 40px plus 1px.
    rule(QStringLiteral("QComboBox:focus, QDateEdit[calendarPopup=\"true\"]:focus"),
         decl({{"padding-right", QStringLiteral("39px")}}));
    // Placed against the border edge, so the field's padding does not push the arrow area inwards.
    // Its width of 40px matches the padding kept free on the right.
    rule(QStringLiteral("QComboBox::drop-down, QDateEdit::drop-down"),
         decl({{"subcontrol-origin", QStringLiteral("border")}, {"subcontrol-position", QStringLiteral("center right")},
               {"border", QStringLiteral("none")}, {"width", QStringLiteral("40px")}}));
    rule(QStringLiteral("QComboBox::down-arrow, QDateEdit::down-arrow"),
         decl({{"image", url(in.chevronDown)}, {"width", QStringLiteral("18px")}, {"height", QStringLiteral("18px")}}));
    rule(QStringLiteral("QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled"),
         decl({{"image", url(in.chevronDownDisabled)}}));
    rule(QStringLiteral("QAbstractSpinBox"), decl({{"padding-right", QStringLiteral("40px")}}));
    // Same compensation as for combo boxes; the steppers are 36px wide and fit within the space
    // kept free.
    rule(QStringLiteral("QAbstractSpinBox:focus"), decl({{"padding-right", QStringLiteral("39px")}}));
    // A date field with a calendar popup shows the drop-down arrow in place of steppers. The
    // property makes this selector outweigh the general stepper rule that follows, so the width of
    // 0 holds although 36px is set later.
    rule(QStringLiteral("QDateEdit[calendarPopup=\"true\"]::up-button, QDateEdit[calendarPopup=\"true\"]::down-button"),
         decl({{"width", QStringLiteral("0")}, {"border", QStringLiteral("none")}}));
    rule(QStringLiteral("QAbstractSpinBox::up-button, QAbstractSpinBox::down-button"),
         decl({{"subcontrol-origin", QStringLiteral("border")}, {"width", QStringLiteral("36px")},
               {"border", QStringLiteral("none")}, {"background", QStringLiteral("transparent")}}));
    // The outer corners follow the field's radius of 10px, so a hover fill does not stick out past
    // the rounded frame.
    rule(QStringLiteral("QAbstractSpinBox::up-button"),
         decl({{"subcontrol-position", QStringLiteral("top right")}, {"border-top-right-radius", QStringLiteral("10px")}}));
    rule(QStringLiteral("QAbstractSpinBox::down-button"),
         decl({{"subcontrol-position", QStringLiteral("bottom right")},
               {"border-bottom-right-radius", QStringLiteral("10px")}}));
    // Blended over `card`, the fill of the field, because the buttons are transparent at rest.
    rule(QStringLiteral("QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover"),
         decl({{"background", overlay(t.foreground, 0.08, t.card)}}));
    rule(QStringLiteral("QAbstractSpinBox::up-button:pressed, QAbstractSpinBox::down-button:pressed"),
         decl({{"background", overlay(t.foreground, 0.1, t.card)}}));
    rule(QStringLiteral("QAbstractSpinBox::up-arrow"),
         decl({{"image", url(in.stepUp)}, {"width", QStringLiteral("14px")}, {"height", QStringLiteral("14px")}}));
    rule(QStringLiteral("QAbstractSpinBox::down-arrow"),
         decl({{"image", url(in.stepDown)}, {"width", QStringLiteral("14px")}, {"height", QStringLiteral("14px")}}));
    // `:off` applies when the value cannot step further that way, such as up at the maximum, so
    // the arrow greys out even though the field is enabled.
    rule(QStringLiteral("QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off"),
         decl({{"image", url(in.stepUpDisabled)}}));
    rule(QStringLiteral("QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off"),
         decl({{"image", url(in.stepDownDisabled)}}));
    // The popup's list is also matched by the QListView rule below. Naming two classes makes this
    // selector the more specific one, so its colours win despite coming first, while values not
    // set here, such as the corner radius, still come from that later rule.
    rule(QStringLiteral("QComboBox QAbstractItemView"),
         decl({{"background-color", css(t.popover)},
               {"color", css(t.foreground)},
               {"border", QStringLiteral("1px solid %1").arg(css(t.border))},
               {"selection-background-color", css(colors->primaryTint())},
               {"selection-color", css(t.foreground)},
               {"outline", QStringLiteral("0")}}));

    // Lists, trees and tables.
    rule(QStringLiteral("QListView, QTreeView, QTableView"),
         decl({{"background-color", css(t.card)},
               {"alternate-background-color", css(t.background)},
               {"color", css(t.foreground)},
               {"border", QStringLiteral("1px solid %1").arg(css(t.border))},
               {"border-radius", QStringLiteral("12px")},
               {"outline", QStringLiteral("0")},
               {"selection-background-color", primaryTintOverBg},
               {"selection-color", css(t.foreground)},
               {"font-family", QStringLiteral("\"%1\"").arg(body)},
               {"font-size", QStringLiteral("14px")}}));
    rule(QStringLiteral("QListView::item, QTreeView::item"),
         decl({{"padding", QStringLiteral("8px 12px")}, {"border-radius", QStringLiteral("12px")}}));
    rule(QStringLiteral("QListView::item:hover, QTreeView::item:hover"),
         decl({{"background-color", overlay(t.foreground, 0.04, t.card)}}));
    // Follows the hover rule with equal weight, so a selected row keeps its selection colour while
    // the pointer is over it.
    rule(QStringLiteral("QListView::item:selected, QTreeView::item:selected"),
         decl({{"background-color", primaryTintOverBg}, {"color", css(t.foreground)}}));
    // `border: none` comes first and removes all four sides; the bottom line is then put back.
    rule(QStringLiteral("QHeaderView::section"),
         decl({{"background-color", css(t.card)},
               {"color", css(t.mutedForeground)},
               {"border", QStringLiteral("none")},
               {"border-bottom", QStringLiteral("1px solid %1").arg(css(t.border))},
               {"padding", QStringLiteral("6px 8px")}}));

    // Tabs. The bar's own base line is replaced by a divider in `border`.
    rule(QStringLiteral("QTabBar"), decl({{"qproperty-drawBase", QStringLiteral("0")},
                                          {"border-bottom", QStringLiteral("1px solid %1").arg(css(t.border))}}));
    rule(QStringLiteral("QTabWidget::pane"),
         decl({{"border", QStringLiteral("none")}, {"border-top", QStringLiteral("1px solid %1").arg(css(t.border))}}));
    // The transparent 2px line reserves the room for the selected tab's underline, so labels do
    // not shift when the selection changes.
    rule(QStringLiteral("QTabBar::tab"),
         decl({{"background", QStringLiteral("transparent")},
               {"color", css(t.mutedForeground)},
               {"padding", QStringLiteral("12px 16px")},
               {"border", QStringLiteral("none")},
               {"border-bottom", QStringLiteral("2px solid transparent")},
               {"font-family", QStringLiteral("\"%1\"").arg(body)},
               {"font-size", QStringLiteral("14px")},
               {"font-weight", QStringLiteral("600")}}));
    rule(QStringLiteral("QTabBar::tab:selected"),
         decl({{"color", css(t.primary)}, {"border-bottom", QStringLiteral("2px solid %1").arg(css(t.primary))}}));
    // Leaves out the selected tab; without `:!selected` this later rule of equal weight would take
    // away its primary colour on hover.
    rule(QStringLiteral("QTabBar::tab:hover:!selected"), decl({{"color", css(t.foreground)}}));

    // Menus.
    rule(QStringLiteral("QMenu"),
         decl({{"background-color", css(t.popover)},
               {"color", css(t.foreground)},
               {"border", QStringLiteral("1px solid %1").arg(css(t.border))},
               {"border-radius", QStringLiteral("12px")},
               {"padding", QStringLiteral("6px")},
               {"font-family", QStringLiteral("\"%1\"").arg(body)},
               {"font-size", QStringLiteral("14px")}}));
    rule(QStringLiteral("QMenu::item"),
         decl({{"padding", QStringLiteral("8px 16px")}, {"border-radius", QStringLiteral("8px")},
               {"background", QStringLiteral("transparent")}}));
    // In a menu, `:selected` means the entry under the pointer or reached by keyboard, not a
    // ticked one.
    rule(QStringLiteral("QMenu::item:selected"), decl({{"background-color", css(t.muted)}}));
    rule(QStringLiteral("QMenu::item:disabled"), decl({{"color", css(t.mutedForeground)}}));
    rule(QStringLiteral("QMenu::separator"),
         decl({{"height", QStringLiteral("1px")}, {"background", css(t.border)}, {"margin", QStringLiteral("4px 8px")}}));
    rule(QStringLiteral("QMenuBar"), decl({{"background-color", css(t.background)}, {"color", css(t.foreground)}}));
    rule(QStringLiteral("QMenuBar::item:selected"), decl({{"background-color", css(t.muted)}}));

    // Scroll bars.
    rule(QStringLiteral("QScrollBar:vertical"),
         decl({{"background", QStringLiteral("transparent")}, {"width", QStringLiteral("10px")}, {"margin", QStringLiteral("0")}}));
    rule(QStringLiteral("QScrollBar:horizontal"),
         decl({{"background", QStringLiteral("transparent")}, {"height", QStringLiteral("10px")}, {"margin", QStringLiteral("0")}}));
    // A bar of 10px less the 2px margin on both sides leaves a handle 6px thick, so a radius of
    // 3px rounds its ends fully.
    rule(QStringLiteral("QScrollBar::handle:vertical, QScrollBar::handle:horizontal"),
         decl({{"background", css(t.input)}, {"border-radius", QStringLiteral("3px")}, {"margin", QStringLiteral("2px")}}));
    // Keeps the handle large enough to grab when the content is very long.
    rule(QStringLiteral("QScrollBar::handle:vertical"), decl({{"min-height", QStringLiteral("32px")}}));
    rule(QStringLiteral("QScrollBar::handle:horizontal"), decl({{"min-width", QStringLiteral("32px")}}));
    rule(QStringLiteral("QScrollBar::handle:hover"), decl({{"background", css(t.mutedForeground)}}));
    // Takes away the arrow buttons at both ends of the bar.
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"),
         decl({{"width", QStringLiteral("0")}, {"height", QStringLiteral("0")}, {"border", QStringLiteral("none")}}));
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page"), decl({{"background", QStringLiteral("none")}}));

    // Check boxes, radios and switches (a check box with switch="true").
    rule(QStringLiteral("QCheckBox, QRadioButton"),
         decl({{"color", css(t.foreground)}, {"spacing", QStringLiteral("8px")},
               {"font-family", QStringLiteral("\"%1\"").arg(body)}, {"font-size", QStringLiteral("14px")}}));
    rule(QStringLiteral("QCheckBox:disabled, QRadioButton:disabled"), decl({{"color", css(t.mutedForeground)}}));
    rule(QStringLiteral("QCheckBox::indicator, QRadioButton::indicator"),
         decl({{"width", QStringLiteral("18px")}, {"height", QStringLiteral("18px")}}));
    rule(QStringLiteral("QCheckBox::indicator:unchecked"), decl({{"image", url(in.checkOff)}}));
    rule(QStringLiteral("QCheckBox::indicator:checked"), decl({{"image", url(in.checkOn)}}));
    // Naming both states makes this outweigh the plain unchecked rule, so the disabled picture is
    // used whatever the order.
    rule(QStringLiteral("QCheckBox::indicator:unchecked:disabled"), decl({{"image", url(in.checkOffDisabled)}}));
    rule(QStringLiteral("QCheckBox::indicator:checked:disabled"), decl({{"image", url(in.checkOnDisabled)}}));
    rule(QStringLiteral("QRadioButton::indicator:unchecked"), decl({{"image", url(in.radioOff)}}));
    rule(QStringLiteral("QRadioButton::indicator:checked"), decl({{"image", url(in.radioOn)}}));
    // A switch is still a QCheckBox, so it first gets the 18px indicator; the property outweighs
    // that and sets the size its pictures are drawn at.
    rule(QStringLiteral("QCheckBox[switch=\"true\"]::indicator"),
         decl({{"width", QStringLiteral("52px")}, {"height", QStringLiteral("32px")}}));
    // These have to stay below the check box rules: this selector weighs the same as the one for a
    // disabled check box and wins only by coming later.
    rule(QStringLiteral("QCheckBox[switch=\"true\"]::indicator:unchecked"), decl({{"image", url(in.switchOff)}}));
    rule(QStringLiteral("QCheckBox[switch=\"true\"]::indicator:checked"), decl({{"image", url(in.switchOn)}}));
    rule(QStringLiteral("QCheckBox[switch=\"true\"]::indicator:unchecked:disabled"),
         decl({{"image", url(in.switchOffDisabled)}}));
    rule(QStringLiteral("QCheckBox[switch=\"true\"]::indicator:checked:disabled"),
         decl({{"image", url(in.switchOnDisabled)}}));

    // Progress and sliders.
    rule(QStringLiteral("QProgressBar"),
         decl({{"background-color", css(t.muted)}, {"border", QStringLiteral("none")},
               {"border-radius", QStringLiteral("2px")}, {"color", css(t.foreground)},
               {"text-align", QStringLiteral("center")}}));
    rule(QStringLiteral("QProgressBar::chunk"),
         decl({{"background-color", css(t.primary)}, {"border-radius", QStringLiteral("2px")}}));
    rule(QStringLiteral("QSlider::groove:horizontal"),
         decl({{"height", QStringLiteral("4px")}, {"background", css(t.muted)}, {"border-radius", QStringLiteral("2px")}}));
    // The part of the groove before the handle, filled to show the value.
    rule(QStringLiteral("QSlider::sub-page:horizontal"),
         decl({{"background", css(t.primary)}, {"border-radius", QStringLiteral("2px")}}));
    // The negative margin lets the handle reach 6px above and below the 4px groove: 4 + 6 + 6 =
    // 16px high. With a width of 16px and a radius of 8px it becomes a circle.
    rule(QStringLiteral("QSlider::handle:horizontal"),
         decl({{"background", css(t.primary)}, {"width", QStringLiteral("16px")},
               {"margin", QStringLiteral("-6px 0")}, {"border-radius", QStringLiteral("8px")}}));

    // Date pickers.
    rule(QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar"),
         decl({{"background-color", css(t.card)}}));
    rule(QStringLiteral("QCalendarWidget QToolButton"),
         decl({{"color", css(t.foreground)}, {"background", QStringLiteral("transparent")},
               {"font-family", QStringLiteral("\"%1\"").arg(display)}, {"font-weight", QStringLiteral("600")},
               {"padding", QStringLiteral("6px 8px")}, {"border-radius", QStringLiteral("8px")}}));
    // The general QToolButton:hover rule outweighs the calendar's resting rule, so without this
    // the month and year buttons would take the primary tint on hover.
    rule(QStringLiteral("QCalendarWidget QToolButton:hover"), decl({{"background-color", css(t.muted)}}));
    rule(QStringLiteral("QCalendarWidget QSpinBox"),
         decl({{"padding", QStringLiteral("2px 6px")}, {"border-radius", QStringLiteral("6px")}}));
    // The day grid is a table view and would otherwise take the frame, the 12px corners and the
    // pale selection of the table rule; here the chosen day is filled with the primary colour.
    rule(QStringLiteral("QCalendarWidget QAbstractItemView"),
         decl({{"background-color", css(t.card)},
               {"color", css(t.foreground)},
               {"selection-background-color", css(t.primary)},
               {"selection-color", css(t.primaryForeground)},
               {"border", QStringLiteral("none")},
               {"border-radius", QStringLiteral("0")}}));
    rule(QStringLiteral("QCalendarWidget QAbstractItemView:disabled"), decl({{"color", css(t.mutedForeground)}}));

    // Dividers.
    rule(QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]"),
         decl({{"color", css(t.border)}, {"background-color", css(t.border)}, {"border", QStringLiteral("none")},
               {"max-height", QStringLiteral("1px")}}));

    // The app's own components draw their editors' frames themselves.
    rule(QStringLiteral("QLineEdit[tarvoBare=\"true\"], QPlainTextEdit[tarvoBare=\"true\"], "
                        "QLineEdit[tarvoBare=\"true\"]:focus, QPlainTextEdit[tarvoBare=\"true\"]:focus, "
                        "QLineEdit[tarvoBare=\"true\"]:disabled, QPlainTextEdit[tarvoBare=\"true\"]:disabled"),
         decl({{"background", QStringLiteral("transparent")}, {"border", QStringLiteral("none")},
               {"padding", QStringLiteral("0")}, {"margin", QStringLiteral("0")}}));
    // The viewport is a child of the scroll area and the content widget a child of the viewport.
    // The second selector reaches the content widget, so its own background does not cover what
    // lies behind the area.
    rule(QStringLiteral("QScrollArea[tarvoBare=\"true\"], QScrollArea[tarvoBare=\"true\"] > QWidget > QWidget"),
         decl({{"background", QStringLiteral("transparent")}, {"border", QStringLiteral("none")}}));
    return q;
}

} // namespace tarvo::theme

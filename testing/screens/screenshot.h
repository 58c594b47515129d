#pragma once

#include "core/texts.h"
#include "theme/app_theme.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace tarvo::testing {

// The sizes the till runs at.
struct TillSize {
    const char* name;
    QSize size;
};
inline const TillSize kTillSizes[] = {{"1280x720", QSize(1280, 720)}, {"800x600", QSize(800, 600)}};
// The sizes person mode runs at: the window's first size and its smallest.
inline const TillSize kPersonSizes[] = {{"1280x800", QSize(1280, 800)}, {"720x560", QSize(720, 560)}};

// Each page is checked in both themes and both languages; the suffix names its pictures.
struct TillLook {
    theme::Brightness brightness;
    Language language;
    const char* suffix;
};
inline const TillLook kTillLooks[] = {
    {theme::Brightness::light, Language::English, ""},
    {theme::Brightness::dark, Language::English, "-dark"},
    {theme::Brightness::light, Language::Indonesian, "-id"},
    {theme::Brightness::dark, Language::Indonesian, "-dark-id"},
};

// A page shown offscreen in its own themed window of a given size, for pictures and layout checks.
// As in the program, the page is first shown light and a dark window switches while it is up.
class OffscreenPage {
public:
    OffscreenPage(QWidget* page, QSize size, theme::Brightness brightness = theme::Brightness::light);
    ~OffscreenPage();

    QWidget* window() const { return m_window.get(); }
    QWidget* page() const { return m_page; }
    // Lets queued work run and the layout settle.
    void settle();
    // What the window shows now.
    QImage render();
    // Writes the picture to $TARVO_SCREENSHOT_DIR/<name>.png when that folder is set.
    void saveIfAsked(const QString& name);

private:
    std::unique_ptr<QWidget> m_window;
    QWidget* m_page;
    bool m_ownsAppTheme = false;
};

// What is clipped or overlapping among the visible widgets under `root`: a widget reaching
// outside its parent, two visible siblings covering each other, text cut short by its height, or
// a button whose label is shortened with an ellipsis. Empty when the layout is clean.
QStringList layoutProblems(const QWidget* root);

// The colour most of the pixels of `area` (in the picture's logical pixels) have.
QColor commonColor(const QImage& picture, const QRect& area);

// Text under `root` that is drawn with less than `minimum` contrast against what lies behind it:
// every shown, enabled text of the design system's components (texts, buttons, badges, chips,
// segments, avatars, field labels and editors). The text's colour comes from its component; what
// lies behind it is its component's fill, or else the colour most of its pixels have in `picture`
// (the window's rendering, taken after the layout settled). Empty when all text reads well.
QStringList contrastProblems(const QWidget* root, const QImage& picture, double minimum = 4.5);

// Whether the whole of `widget` shows: shown, inside its window and inside every widget above it
// (nothing of it scrolled or clipped away).
bool isFullyVisible(const QWidget* widget);
// The names of the widgets under `window` named in `names` that do not show whole (or are missing).
QStringList notFullyVisible(const QWidget* window, const QStringList& names);

// What a cashier could not read or reach in a rendered window: text under 4.5:1 against what lies
// behind it, and the named controls (the primary action, the fields being typed into) that do not
// show whole.
QStringList readAndReachProblems(const QWidget* window, const QImage& picture, const QStringList& mustShow);

// Counts how often a widget is shown or hidden while this lives (a scroll bar that comes and
// goes, say).
class VisibilityChanges : public QObject {
public:
    explicit VisibilityChanges(QWidget* watched);
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_count = 0;
};

} // namespace tarvo::testing

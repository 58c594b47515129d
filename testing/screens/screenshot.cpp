#include "testing/screens/screenshot.h"

#include "testing/run_task.h"
#include "theme/theme_access.h"
#include "ui/app_button.h"
#include "ui/overlay_host.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QScrollBar>
#include <QVBoxLayout>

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

void collect(const QWidget* parent, QStringList& problems)
{
    QList<const QWidget*> shown;
    for (const QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        shown << w;
    }
    const QRect inside = parent->rect();
    const bool ownLayout = managesChildren(parent);
    for (int i = 0; i < shown.size(); ++i) {
        const QWidget* w = shown[i];
        if (w->width() <= 0 || w->height() <= 0)
            continue;
        // The content of a scroll area may be taller than its viewport (it scrolls), never wider.
        if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) && parent->objectName() == QStringLiteral("qt_scrollarea_viewport")) {
            if (w->x() < 0 || w->x() + w->width() > inside.width())
                problems << nameOf(w) + QStringLiteral(" is wider than the scroll area showing it");
        } else if (!ownLayout && !inside.contains(w->geometry())) {
            problems << nameOf(w) + QStringLiteral(" reaches outside ") + nameOf(parent);
        }
        if (const auto* button = qobject_cast<const ui::AppButton*>(w); button && button->displayedLabel() != button->label())
            problems << nameOf(w) + QStringLiteral(" shows its label cut: ") + button->displayedLabel();
        if (w->hasHeightForWidth() && w->height() < w->heightForWidth(w->width()))
            problems << nameOf(w) + QStringLiteral(" is cut: %1 high where its content needs %2")
                                        .arg(w->height())
                                        .arg(w->heightForWidth(w->width()));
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
    theme::applyAppTheme(m_window.get(), brightness == theme::Brightness::dark ? theme::BrandThemeMaterialX::dark()
                                                                             : theme::BrandThemeMaterialX::light());
    layout->addWidget(page);
    m_window->resize(size);
    m_window->show();
    settle();
}

OffscreenPage::~OffscreenPage()
{
    m_window.reset();
    tarvo::testing::processEvents();
}

void OffscreenPage::settle()
{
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

} // namespace tarvo::testing

#include "theme/theme_access.h"

#include "theme/fonts.h"

#include "core/error.h"

#include <QApplication>
#include <QHash>
#include <QStyle>
#include <QWidget>

namespace tarvo::theme {

namespace {

struct Registry {
    QHash<const QWidget*, std::shared_ptr<const AppTheme>> windows;
    std::shared_ptr<const AppTheme> application;
};

Registry& registry()
{
    static Registry r;
    return r;
}

QFont defaultFont(const AppTheme& theme)
{
    return theme.text.bodyMedium.font();
}

// By default a widget polished under a style sheet keeps the whole palette it had then as its
// own, so a palette set later on its window does not reach it: a page shown before a switch to
// dark kept its light backgrounds under the dark sheet's light text. With style sheet propagation
// a widget owns only what a sheet's rule sets (its text colours) and inherits the rest from its
// window, on every switch.
void followPalettes()
{
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
}

} // namespace

ThemeNotifier* ThemeNotifier::instance()
{
    static ThemeNotifier* notifier = new ThemeNotifier();
    return notifier;
}

void applyAppTheme(QWidget* window, const AppTheme& theme)
{
    if (!window)
        throw ArgumentError(QStringLiteral("A theme needs a window"), QStringLiteral("window"), QStringLiteral("null"));
    auto& windows = registry().windows;
    if (!windows.contains(window)) {
        QObject::connect(window, &QObject::destroyed, ThemeNotifier::instance(),
                         [window] { registry().windows.remove(window); });
    }
    windows.insert(window, std::make_shared<const AppTheme>(theme));
    // A palette does not reach widgets polished by a style sheet: drop the old sheet, set the
    // palette and font, then put the new sheet on.
    followPalettes();
    window->setStyleSheet(QString());
    window->setPalette(theme.palette());
    window->setFont(defaultFont(theme));
    window->setStyleSheet(theme.styleSheet());
    emit ThemeNotifier::instance()->themeChanged(window);
}

void applyAppTheme(const AppTheme& theme)
{
    registry().application = std::make_shared<const AppTheme>(theme);
    followPalettes();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(QString());
        QApplication::setPalette(theme.palette());
        QApplication::setFont(defaultFont(theme));
        app->setStyleSheet(theme.styleSheet());
    }
    emit ThemeNotifier::instance()->themeChanged(nullptr);
}

void clearAppTheme()
{
    registry().application.reset();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
}

const AppTheme* findAppTheme(const QWidget* widget)
{
    const auto& windows = registry().windows;
    if (!windows.isEmpty()) {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            auto it = windows.constFind(w);
            if (it != windows.constEnd())
                return it->get();
        }
    }
    return registry().application.get();
}

const AppTheme& appTheme(const QWidget* widget)
{
    const AppTheme* theme = findAppTheme(widget);
    if (!theme)
        throw StateError(QStringLiteral("No app theme is installed for this widget"));
    return *theme;
}

const AppColors& appColors(const QWidget* widget)
{
    const AppTheme& theme = appTheme(widget);
    if (!theme.colors)
        throw StateError(QStringLiteral("The theme has no AppColors; build it with buildAppTheme"));
    return *theme.colors;
}

const AppMetrics& appMetrics(const QWidget* widget)
{
    const AppTheme& theme = appTheme(widget);
    if (!theme.metrics)
        throw StateError(QStringLiteral("The theme has no AppMetrics; build it with buildAppTheme"));
    return *theme.metrics;
}

const RadiusScale& radii(const QWidget* widget)
{
    return appMetrics(widget).radii;
}

const AppTextTheme& appTextTheme(const QWidget* widget)
{
    return appTheme(widget).text;
}

const ColorTokens& appTokens(const QWidget* widget)
{
    return appColors(widget).tokens;
}

} // namespace tarvo::theme

#include "moc_theme_access.cpp"

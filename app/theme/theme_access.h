#pragma once

#include "theme/app_theme.h"

#include <QObject>

#include <memory>

class QWidget;

namespace tarvo::theme {

// Installs a theme for one window and everything inside it: the window's palette, the style sheet
// of its standard widgets, its default font, and the theme the app's components read. Calling it
// again (light to dark) switches palette, style sheet and components together.
void applyAppTheme(QWidget* window, const AppTheme& theme);
// The same for the whole application (every window without a theme of its own).
void applyAppTheme(const AppTheme& theme);
// Forgets the application-wide theme (tests).
void clearAppTheme();

// The theme that applies to `widget`: the nearest window or ancestor with one, else the application's.
// Null when there is none.
const AppTheme* findAppTheme(const QWidget* widget);

// These fail with StateError (a programming error) when the widget is under no theme made by
// buildAppTheme.
const AppTheme& appTheme(const QWidget* widget);
const AppColors& appColors(const QWidget* widget);
const AppMetrics& appMetrics(const QWidget* widget);
const RadiusScale& radii(const QWidget* widget);
const AppTextTheme& appTextTheme(const QWidget* widget);
const ColorTokens& appTokens(const QWidget* widget);

// Tells when a theme was installed or switched; components with cached looks refresh on it.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier* instance();
signals:
    // `root` is the window whose theme changed, or null for the application's theme.
    void themeChanged(QWidget* root);
};

} // namespace tarvo::theme

/*
 * Supplies the base fixture for widget tests, with helpers to add widgets, settle the layout,
 * switch the theme and read drawn colours. GoogleTest makes a new fixture object for each test, so
 * no window is carried over. A subclass that overrides SetUp or TearDown has to call the base
 * version as well.
 */
#pragma once

#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/paint.h"

#include "testing/run_task.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A shown window under the light theme, with instant animations; widgets go into its column.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarvo::ui::Animations::setInstant(true);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        column = new QVBoxLayout(window.get());
        tarvo::theme::applyAppTheme(window.get(), tarvo::theme::BrandThemeMaterialX::light());
        window->resize(480, 800);
        window->show();
        tarvo::testing::processEvents();
    }

    void TearDown() override
    {
        // Deletes the column and the widgets still in the window, so pointers to them end here;
        // the events handled next belong to that destruction, not to the next test.
        window.reset();
        tarvo::testing::processEvents();
        tarvo::ui::Animations::setInstant(false);
    }

    template <typename W>
    W* add(W* widget)
    {
        // The layout gives the widget to the window, which then deletes it unless the test does so
        // earlier.
        column->addWidget(widget);
        settle();
        return widget;
    }

    void settle()
    {
        // Computes the geometry now, without waiting for a posted layout request.
        window->layout()->activate();
        tarvo::testing::processEvents();
    }

    void switchToDark()
    {
        tarvo::theme::applyAppTheme(window.get(), tarvo::theme::BrandThemeMaterialX::dark());
        settle();
    }

    // The colour drawn at a point of a widget.
    static QColor pixel(QWidget* w, QPoint at)
    {
        const QImage image = w->grab().toImage();
        const double dpr = image.devicePixelRatio();
        // The grabbed image is in device pixels: at a ratio of 2, point (10, 4) is read at (20,
        // 8).
        return image.pixelColor(static_cast<int>(at.x() * dpr), static_cast<int>(at.y() * dpr));
    }

    static const tarvo::theme::ColorTokens& light() { return tarvo::theme::ColorTokens::light(); }
    static const tarvo::theme::ColorTokens& dark() { return tarvo::theme::ColorTokens::dark(); }

    std::unique_ptr<QWidget> window;
    QVBoxLayout* column = nullptr;
};

#pragma once

#include "core/texts.h"
#include "pos/screens/cart_panel.h"
#include "pos/screens/pos_routes.h"
#include "pos/screens/product_grid.h"
#include "testing/pos/pos_fixture.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace tarvo::pos::testing {

// A till's container (PosFixture) and a shown window under the light theme with instant
// animations; a page goes into the window with show().
class ScreenFixture : public PosFixture {
protected:
    ScreenFixture()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
        window->resize(1280, 720);
        window->show();
    }

    ~ScreenFixture() override
    {
        window.reset();
        tarvo::testing::processEvents();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    template <typename W>
    W* show(W* page)
    {
        window->layout()->addWidget(page);
        settle();
        return page;
    }

    void settle()
    {
        tarvo::testing::processEvents(10);
        window->layout()->activate();
        tarvo::testing::processEvents(5);
    }

    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        return window->findChild<W*>(name);
    }

    void click(const QString& name)
    {
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
        settle();
    }

    // Types text into the focused widget of the window, key by key.
    void typeKeys(QWidget* target, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(target, c.toLatin1());
        settle();
    }

    ui::OverlayRoute* topRoute() const { return ui::OverlayHost::of(window.get())->topRoute(); }

    // The parts of the selling page, made as its route makes them.
    ProductGrid::Deps gridDeps()
    {
        return ProductGrid::Deps{container->read(posProductsProvider),  container->read(filteredProductsProvider),
                                 container->read(productFilterProvider), cart(),
                                 container->read(posImageLoaderProvider), config.lowStockThreshold,
                                 container->read(posScannerProvider)};
    }
    CartPanel::Deps cartDeps()
    {
        return CartPanel::Deps{cart(), session(), container->read(posProductsProvider), config.taxPercent};
    }

    std::unique_ptr<QWidget> window;
};

} // namespace tarvo::pos::testing

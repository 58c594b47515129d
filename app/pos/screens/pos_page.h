#pragma once

#include "core/clock.h"
#include "pos/config.h"
#include "pos/records.h"
#include "pos/screens/screen_ports.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QStackedWidget;

namespace tarvo::ui {
class AppAvatar;
class AppButton;
class AppIconButton;
class AppText;
class CountBadge;
} // namespace tarvo::ui

namespace tarvo::pos {

class CartPanel;
class CheckoutController;
class FilteredProducts;
class PosCartController;
class PosClock;
class PosIcon;
class PosProductsFeed;
class PosSessionController;
class ProductFilterController;
class ProductGrid;
class ProductImageLoader;
class ShiftReminder;
class ShiftReminderSnooze;

// The top bar of the till: terminal, shift and sales chips, the cashier, the clock, reload and exit.
class PosHeader : public QWidget {
    Q_OBJECT
public:
    // The session, the ticking clock and the clock function outlive the header.
    PosHeader(PosSessionController& session, PosClock& ticks, const Clock& now, const PosConfig& config,
              QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    QString runningText() const;
    QString ordersText() const;
    ui::AppIconButton* reloadButton() const { return m_reload; }
    ui::AppIconButton* exitButton() const { return m_exit; }

signals:
    void reloadRequested();
    void exitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QDateTime now() const;

    PosSessionController* m_session;
    PosClock* m_ticks;
    const Clock* m_now;
    QString m_terminalName;
    bool m_compact = false;
    QWidget* m_terminalChip;
    QWidget* m_shiftChip;
    QWidget* m_ordersChip;
    ui::AppAvatar* m_avatar;
    QWidget* m_who;
    ui::AppText* m_name;
    ui::AppText* m_role;
    QWidget* m_clock;
    ui::AppText* m_time;
    ui::AppText* m_date;
    ui::AppIconButton* m_reload;
    ui::AppIconButton* m_exit;
};

// Reminds the cashier to close a shift that has run too long; hidden while snoozed.
class ShiftReminderBanner : public QWidget {
    Q_OBJECT
public:
    // Each part outlives the banner.
    ShiftReminderBanner(ShiftReminder& reminder, ShiftReminderSnooze& snooze, PosSessionController& session,
                        PosClock& ticks, const Clock& clock, QWidget* parent = nullptr);
    QString titleText() const;
    // Compact: the title alone, for the narrow layout.
    void setCompact(bool compact);

signals:
    void closeShiftRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ShiftReminder* m_reminder;
    PosSessionController* m_session;
    PosClock* m_ticks;
    const Clock* m_clock;
    ui::AppText* m_title;
    ui::AppText* m_body;
};

// The till's selling page: header and reminder, product grid and cart side by side from 840 wide
// (cart 420 wide from 1200, else 380), else the two behind a tab bar. Runs checkout, closing the
// shift, exit and reload.
class PosPage : public QWidget {
    Q_OBJECT
public:
    // What the page and its parts use; each part outlives the page.
    struct Deps {
        PosSessionController& session;
        PosCartController& cart;
        CheckoutController& checkout;
        PosProductsFeed& products;
        FilteredProducts& filtered;
        ProductFilterController& filter;
        ProductImageLoader& images;
        ShiftReminder& reminder;
        ShiftReminderSnooze& snooze;
        PosClock& ticks;
        const Clock& clock;
        const PosConfig& config;
        PosScanner scanner;
    };

    explicit PosPage(Deps deps, QWidget* parent = nullptr);
    ~PosPage() override;

    static constexpr int kWideFrom = 840;
    static constexpr int kLargeFrom = 1200;
    // The key that pays (opens the payment), wherever the focus is on the page.
    static constexpr Qt::Key kPayKey = Qt::Key_F12;

    bool isWide() const { return m_wide; }
    int tabIndex() const { return m_tab; }
    void setTabIndex(int index);
    ProductGrid* grid() const { return m_grid; }
    CartPanel* cart() const { return m_cart; }
    PosHeader* header() const { return m_header; }
    ShiftReminderBanner* banner() const { return m_banner; }

    void checkout(std::optional<PosPaymentMethod> method = std::nullopt);
    void closeShift();
    void exit();
    void refreshProducts();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCartBadge();
    // A character typed while a control of the page other than a text field has the focus goes
    // to the search field, with the focus: a keyboard-style barcode reader scans wherever the
    // focus was (its Enter would otherwise press the focused control). A control that claims the
    // key (accepts its shortcut override, as a cart line does + and -) keeps it.
    bool redirectToSearch(QObject* watched, QEvent* event);
    bool payByKey(QObject* watched, QEvent* event);
    [[nodiscard]] static QCoro::Task<void> runCheckout(QPointer<PosPage> self, std::optional<PosPaymentMethod> method);
    [[nodiscard]] static QCoro::Task<void> runCloseShift(QPointer<PosPage> self);
    [[nodiscard]] static QCoro::Task<void> runExit(QPointer<PosPage> self);
    void applyLayout();
    void refreshTabs();

    Deps m_deps;
    PosHeader* m_header;
    ShiftReminderBanner* m_banner;
    ProductGrid* m_grid;
    CartPanel* m_cart;
    QWidget* m_divider;
    QWidget* m_body;
    QHBoxLayout* m_bodyRow;
    QWidget* m_tabs;
    ui::AppButton* m_productsTab;
    ui::AppButton* m_cartTab;
    ui::AppButton* m_tabPay;
    ui::CountBadge* m_cartBadge;
    bool m_wide = true;
    int m_tab = 0;
    bool m_busy = false;
};

} // namespace tarvo::pos

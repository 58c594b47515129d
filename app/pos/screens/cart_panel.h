#pragma once

#include "pos/money.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tarvo::ui {
class AppButton;
class AppField;
class AppIconButton;
class AppSegmented;
class AppText;
class CountBadge;
class StatusBadge;
} // namespace tarvo::ui

namespace tarvo::pos {

struct PosCart;
class PosCartController;
class PosIcon;
class PosProductsFeed;
class PosSessionController;
class PosSummaryRow;

// Edits a discount: percent or rupiah, and the value. Inline, every edit is handed on at once;
// in a sheet, "Remove" closes with no discount and "Close" with what is typed.
class DiscountEditor : public QWidget {
    Q_OBJECT
public:
    DiscountEditor(Discount initial, bool isInline, QWidget* parent = nullptr);

    // The discount as typed: the digits of the field (a percent held at 100).
    Discount current() const;
    void setOnChanged(std::function<void(Discount)> onChanged) { m_onChanged = std::move(onChanged); }
    void setCloser(ui::RouteCloser<Discount> closer) { m_closer = std::move(closer); }
    ui::AppField* valueField() const { return m_value; }
    ui::AppSegmented* typeChoice() const { return m_type; }

private:
    void emitCurrent();
    void updateClear();

    bool m_inline;
    DiscountType m_kind;
    ui::AppSegmented* m_type;
    ui::AppField* m_value;
    ui::AppIconButton* m_clear = nullptr;
    std::function<void(Discount)> m_onChanged;
    std::optional<ui::RouteCloser<Discount>> m_closer;
};

// Opens the bottom sheet that edits a line's discount; the discount chosen, or nothing when the
// sheet was dismissed.
[[nodiscard]] QCoro::Task<std::optional<Discount>> showItemDiscountSheet(QWidget* context, QString lineName,
                                                                         Discount initial);

// One cart line: name, unit price and discount badge, the quantity steppers and the net amount.
// Tapping it (or Enter) opens the item-discount sheet; dragging it towards the start edge, or
// Delete, removes the line; + and - step its quantity.
class CartLineTile : public QWidget {
    Q_OBJECT
public:
    explicit CartLineTile(QWidget* parent = nullptr);

    void setLine(const PosCartLine& line, std::optional<qint64> stock);
    const PosCartLine& line() const { return m_line; }
    bool atLimit() const;
    ui::AppIconButton* minusButton() const { return m_minus; }
    ui::AppIconButton* plusButton() const { return m_plus; }
    ui::AppIconButton* removeButton() const { return m_remove; }
    QString netText() const;
    // How far the tile is dragged towards the start edge (0 at rest).
    double dragOffset() const { return m_drag; }
    // Marked: the line the cashier added or changed last.
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);

    // Dragged past this part of its width, a released tile removes its line.
    static constexpr double kRemoveFraction = 0.35;

signals:
    void qtyRequested(int qty, std::optional<qint64> maxStock);
    void removeRequested();
    void discountRequested();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    PosCartLine m_line;
    std::optional<qint64> m_stock;
    QWidget* m_content;
    ui::AppText* m_name;
    ui::AppText* m_unit;
    ui::StatusBadge* m_badge;
    ui::AppIconButton* m_remove;
    ui::AppIconButton* m_minus;
    ui::AppText* m_qty;
    ui::AppIconButton* m_plus;
    ui::AppText* m_net;
    double m_drag = 0;
    bool m_marked = false;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
};

// The order's discount row: a tag, "Add discount" or the discount, a chevron; tapping it shows
// or hides the inline editor under it.
class OrderDiscountRow : public QWidget {
    Q_OBJECT
public:
    explicit OrderDiscountRow(QWidget* parent = nullptr);
    void setDiscount(const Discount& discount);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString text() const;
    DiscountEditor* editor() const { return m_editor; }

signals:
    void discountChanged(Discount discount);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Discount m_discount;
    bool m_expanded = false;
    QWidget* m_row;
    PosIcon* m_tag;
    ui::AppText* m_label;
    PosIcon* m_chevron;
    QVBoxLayout* m_column;
    DiscountEditor* m_editor = nullptr;
};

// Covers the cart while no shift is open: it takes every tap and has no buttons.
class ShiftGateOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ShiftGateOverlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The cart side of the till: header with the unit count and "Clear", the lines, the order
// discount, the totals and the Pay button; covered by the shift gate while no shift is open.
class CartPanel : public QWidget {
    Q_OBJECT
public:
    // What the panel uses; each part outlives it.
    struct Deps {
        PosCartController& cart;
        PosSessionController& session;
        // For each line's stock.
        PosProductsFeed& products;
        int taxPercent = 0;
    };

    explicit CartPanel(Deps deps, QWidget* parent = nullptr);
    ~CartPanel() override;

    ui::AppButton* payButton() const { return m_pay; }
    ui::AppButton* clearButton() const { return m_clear; }
    ui::CountBadge* countBadge() const { return m_count; }
    ShiftGateOverlay* gate() const { return m_gate; }
    OrderDiscountRow* orderDiscount() const { return m_orderDiscount; }
    CartLineTile* tileOf(const QString& stockKey) const { return m_tiles.value(stockKey); }
    QList<CartLineTile*> tiles() const;
    PosSummaryRow* discountRow() const { return m_discountRow; }
    PosSummaryRow* taxRow() const { return m_taxRow; }
    PosSummaryRow* totalRow() const { return m_totalRow; }

signals:
    void checkoutRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void markChanged(const PosCart& cart);
    void bringMarkedIntoView();
    void editDiscount(const QString& stockKey);
    std::optional<qint64> stockOf(const QString& stockKey) const;

    Deps m_deps;
    ui::CountBadge* m_count;
    ui::AppButton* m_clear;
    QStackedWidget* m_body;
    QScrollArea* m_scroll;
    QVBoxLayout* m_lines;
    QHash<QString, CartLineTile*> m_tiles;
    // The quantities shown, to tell which line changed.
    QHash<QString, int> m_shownQty;
    // The line to keep in view: the one changed last.
    QString m_inView;
    OrderDiscountRow* m_orderDiscount;
    PosSummaryRow* m_subtotalRow;
    PosSummaryRow* m_discountRow;
    PosSummaryRow* m_taxRow;
    PosSummaryRow* m_totalRow;
    ui::AppButton* m_pay;
    ShiftGateOverlay* m_gate;
    bool m_editing = false;
};

} // namespace tarvo::pos

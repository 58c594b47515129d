#pragma once

#include "core/container.h"
#include "pos/ports.h"
#include "pos/records.h"

#include <QObject>

#include <optional>

namespace tarvo::pos {

class PosSessionController;

// What the customer is buying. Lines are keyed by their stock key (the variant id when there
// is one, else the product id), so two variants of one item are two lines, each checked
// against its own stock. Lines keep the order they were first added in.
struct PosCart {
    QList<PosCartLine> lines;
    Discount orderDiscount;

    bool isEmpty() const { return lines.isEmpty(); }
    // The quantity of the line with this stock key, 0 when there is none.
    int qtyOf(const QString& stockKey) const;
    const PosCartLine* lineOf(const QString& stockKey) const;

    PosCart withLines(QList<PosCartLine> newLines) const
    {
        PosCart copy = *this;
        copy.lines = std::move(newLines);
        return copy;
    }
    PosCart withOrderDiscount(Discount discount) const
    {
        PosCart copy = *this;
        copy.orderDiscount = discount;
        return copy;
    }

    bool operator==(const PosCart&) const = default;
};

// The cart's totals at the configured tax.
CartTotals cartTotals(const PosCart& cart, const PosConfig& config);

enum class CartAddResult { added, outOfStock, stockLimit };

// Holds the cart; refuses more units of a stock key than the branch has. The cart is emptied
// whenever the session's shift changes identity (sign-out, a new or resumed shift, closing).
class PosCartController : public QObject {
    Q_OBJECT
public:
    // `session` must outlive the controller.
    PosCartController(PosSessionController& session, PosConfig config);

    const PosCart& state() const { return m_state; }
    // The cart's totals at the configured tax percent.
    CartTotals totals() const;

    CartAddResult add(const PosProduct& product);
    // Sets the quantity of the line with this stock key, lowered to `maxStock` when given;
    // 0 or less removes the line. A key without a line is not added.
    void setQty(const QString& stockKey, int qty, std::optional<qint64> maxStock = std::nullopt);
    void remove(const QString& stockKey);
    void setLineDiscount(const QString& stockKey, Discount discount);
    void setOrderDiscount(Discount discount);
    void clear();

signals:
    void changed();

private:
    void setState(PosCart cart);
    void onSessionChanged();

    PosSessionController* m_session;
    PosConfig m_config;
    PosCart m_state;
    std::optional<QString> m_shiftId;
};

extern const Provider<PosCartController> posCartProvider;

} // namespace tarvo::pos

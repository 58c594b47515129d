#pragma once

#include "core/container.h"
#include "pos/cart_controller.h"
#include "pos/records.h"
#include "pos/repository.h"

#include <QObject>

#include <exception>
#include <optional>
#include <variant>

namespace tarvo::pos {

class PosSessionController;

struct CheckoutIdle {
    bool operator==(const CheckoutIdle&) const = default;
};
struct CheckoutProcessing {
    bool operator==(const CheckoutProcessing&) const = default;
};
struct CheckoutDone {
    Sale sale;
    bool operator==(const CheckoutDone&) const = default;
};
// Recording failed; the payment is kept so the page can offer the same method again.
struct CheckoutFailed {
    std::exception_ptr error;
    PosPayment payment;
    bool operator==(const CheckoutFailed&) const = default;
};
using CheckoutState = std::variant<CheckoutIdle, CheckoutProcessing, CheckoutDone, CheckoutFailed>;

// Turns the cart and a settled payment into a recorded sale, once per cart: a retry of an
// unchanged cart after a failure sends the same client sale id, so the repository answers the
// sale the failed attempt may in fact have recorded.
class CheckoutController : public QObject {
    Q_OBJECT
public:
    // What it is given must outlive it.
    CheckoutController(PosRepository& repository, PosConfig config, PosSessionController& session,
                       PosCartController& cart);

    const CheckoutState& state() const { return m_state; }
    bool isProcessing() const { return std::holds_alternative<CheckoutProcessing>(m_state); }

    // Records the sale; gives it, or nothing when nothing was recorded. Never fails: a
    // failure becomes CheckoutFailed. Ignored while a payment is being recorded, and without
    // a signed-in cashier, a shift or lines in the cart.
    [[nodiscard]] QCoro::Task<std::optional<Sale>> pay(PosPayment payment);
    void reset();

signals:
    void changed();

private:
    struct PendingAttempt {
        PosCart cart;
        QString clientSaleId;
    };

    void setState(CheckoutState state);

    PosRepository* m_repository;
    PosConfig m_config;
    PosSessionController* m_session;
    PosCartController* m_cart;
    CheckoutState m_state = CheckoutIdle{};
    std::optional<PendingAttempt> m_pending;
};

extern const Provider<CheckoutController> checkoutProvider;

} // namespace tarvo::pos

#pragma once

#include "core/container.h"
#include "pos/ports.h"
#include "pos/records.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tarvo::pos {

// Who is selling and in which shift.
struct PosSession {
    std::optional<Cashier> cashier;
    std::optional<Shift> shift;

    std::optional<QString> shiftId() const { return shift ? std::optional<QString>(shift->id) : std::nullopt; }

    bool operator==(const PosSession&) const = default;
};

// Which till screen the session calls for.
enum class PosStage { enterPin, openShift, ready };
PosStage stageOf(const PosSession& session);

// The check after a right PIN, bound to the screen that asks; any answer but true declines.
using SignInCheck = std::function<QCoro::Task<bool>(Cashier cashier)>;

// Signs cashiers in, opens, resumes and closes shifts and keeps the shift's totals in step
// with the sales. Every change replaces the whole session and emits changed().
class PosSessionController : public QObject {
    Q_OBJECT
public:
    // `repository` must outlive the controller.
    PosSessionController(PosRepository& repository, PosConfig config);

    const PosSession& state() const { return m_state; }
    PosStage stage() const { return stageOf(m_state); }

    // Verifies the PIN through the repository (for the chosen cashier, if any), then asks the
    // gate, if one is given; a gate that does not answer true fails with SignInDeclined.
    // The session becomes that cashier without a shift.
    [[nodiscard]] QCoro::Task<void> loginWithPin(std::optional<QString> cashierId, SignInCheck gate, QString pin);
    // Opens a shift for the signed-in cashier on this terminal; does nothing without one.
    [[nodiscard]] QCoro::Task<void> openShift(std::optional<QString> notes, qint64 openingCash);
    // Continues the cashier's shift that is still open.
    void resumeShift(Shift shift);
    // Closes another shift (left open elsewhere, or abandoned); the session is not changed.
    [[nodiscard]] QCoro::Task<Shift> closeOtherShift(Shift shift, qint64 closingCash, std::optional<QString> notes);
    // Closes the current shift and signs out; without a shift only signs out and gives nothing.
    // When closing fails the cashier stays signed in with the shift.
    [[nodiscard]] QCoro::Task<std::optional<Shift>> closeShiftAndExit(qint64 closingCash, std::optional<QString> notes);
    // Reads the current shift again; the cashier is the one held when the read comes back.
    [[nodiscard]] QCoro::Task<void> refreshShift();
    // Counts a sale of the current shift into its totals without reading the repository.
    void recordSale(const Sale& sale);
    void signOut();

signals:
    void changed();

private:
    void setState(PosSession session);

    PosRepository* m_repository;
    PosConfig m_config;
    PosSession m_state;
};

extern const Provider<PosSessionController> posSessionProvider;

} // namespace tarvo::pos

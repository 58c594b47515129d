#pragma once

#include "expense/expense_backend.h"
#include "expense/expense_records.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tarvo::expense {

// A claim list ("expense.me" or "expense.claims"), read whole: an answer that is no list, or a
// claim that does not read, fails the load.
[[nodiscard]] QCoro::Task<QList<ExpenseClaim>> readClaims(std::shared_ptr<ExpenseBackend> backend, QString name);
// The stored receipt of a claim.
[[nodiscard]] QCoro::Task<ReceiptContent> readStoredReceipt(std::shared_ptr<ExpenseBackend> backend, QString id);
// Stores the photo (when there is one) with "files.put", then sends "expense.claim" with its handle.
[[nodiscard]] QCoro::Task<void> sendClaim(std::shared_ptr<ExpenseBackend> backend, QDate day, qint64 amount,
                                          QString category, QString note, std::optional<ReceiptPhoto> photo);
// How many of the member's claims ("expense.me") are for the same day, amount and category as
// the arguments of "expense.claim".
[[nodiscard]] QCoro::Task<qsizetype> countSameClaims(std::shared_ptr<ExpenseBackend> backend, Json args);
// "expense.markPaid": true when the payment waits for the owner's approval ("pending").
[[nodiscard]] QCoro::Task<bool> markPaid(std::shared_ptr<ExpenseBackend> backend, QString id);

} // namespace tarvo::expense

/*
 * Gives the two expense providers their defaults: a backend that throws until overridden, and a
 * picker whose `pick` is empty and must be tested before it is called.
 */
#include "expense/expense_backend.h"

namespace tarvo::expense {

// The return type is written out because a body that only throws would deduce void.
const Provider<ExpenseBackend> expenseBackendProvider(QStringLiteral("expenseBackendProvider"),
                                                      [](Container&) -> std::shared_ptr<ExpenseBackend> {
                                                          throw StateError(QStringLiteral(
                                                              "The host must override expenseBackendProvider"));
                                                      });

const Provider<ReceiptPicker> receiptPickerProvider(QStringLiteral("receiptPickerProvider"),
                                                    [](Container&) { return std::make_shared<ReceiptPicker>(); });

} // namespace tarvo::expense

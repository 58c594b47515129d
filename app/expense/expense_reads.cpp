#include "expense/expense_reads.h"

namespace tarvo::expense {

QCoro::Task<Json> readClaims(std::shared_ptr<ExpenseBackend> backend, QString name)
{
    auto calling = backend->call(std::move(name), Json::object());
    Json answer = co_await std::move(calling);
    json::asArray(answer, "claims");
    co_return answer;
}

QCoro::Task<ReceiptContent> readStoredReceipt(std::shared_ptr<ExpenseBackend> backend, QString id)
{
    auto calling = backend->call(QStringLiteral("expense.receipt"), Json{{"id", id}});
    const Json answer = co_await std::move(calling);
    co_return readReceipt(answer);
}

QCoro::Task<void> sendClaim(std::shared_ptr<ExpenseBackend> backend, QDate day, qint64 amount, QString category,
                            QString note, std::optional<ReceiptPhoto> photo, QString clientId)
{
    std::optional<QString> receipt;
    if (photo) {
        auto storing = backend->call(QStringLiteral("files.put"), filePutArgs(*photo));
        const Json stored = co_await std::move(storing);
        receipt = storedHash(stored);
    }
    auto claiming = backend->command(QStringLiteral("expense.claim"),
                                     claimArgs(day, amount, category, note, receipt, clientId));
    co_await std::move(claiming);
}

QCoro::Task<bool> markPaid(std::shared_ptr<ExpenseBackend> backend, QString id)
{
    auto sending = backend->command(QStringLiteral("expense.markPaid"), Json{{"id", id}});
    const Json answer = co_await std::move(sending);
    co_return answer.is_object() && answer.contains("pending");
}

} // namespace tarvo::expense

/*
 * Sends the expense requests and hands the JSON answers to the readers in the records code. Reads
 * and the photo upload go through `call`, claims and payments through `command`. Nothing is caught
 * here, so a failed request or unreadable answer reaches whoever awaits the task. Parameters are
 * taken by value, which keeps them alive while a coroutine is suspended.
 */
#include "expense/expense_reads.h"

namespace tarvo::expense {

QCoro::Task<QList<ExpenseClaim>> readClaims(std::shared_ptr<ExpenseBackend> backend, QString name)
{
    auto calling = backend->call(std::move(name), Json::object());
    const Json answer = co_await std::move(calling);
    co_return readClaimList(answer);
}

QCoro::Task<ReceiptContent> readStoredReceipt(std::shared_ptr<ExpenseBackend> backend, QString id)
{
    auto calling = backend->call(QStringLiteral("expense.receipt"), Json{{"id", id}});
    const Json answer = co_await std::move(calling);
    co_return readReceipt(answer);
}

QCoro::Task<void> sendClaim(std::shared_ptr<ExpenseBackend> backend, QDate day, qint64 amount, QString category,
                            QString note, std::optional<ReceiptPhoto> photo)
{
    std::optional<QString> receipt;
    if (photo) {
        // The photo goes first because the claim carries its hash; if storing fails, no claim is
        // sent.
        auto storing = backend->call(QStringLiteral("files.put"), filePutArgs(*photo));
        const Json stored = co_await std::move(storing);
        receipt = storedHash(stored);
    }
    auto claiming = backend->command(QStringLiteral("expense.claim"),
                                     claimArgs(day, amount, category, note, receipt));
    co_await std::move(claiming);
}

QCoro::Task<qsizetype> countSameClaims(std::shared_ptr<ExpenseBackend> backend, Json args)
{
    auto reading = readClaims(std::move(backend), QStringLiteral("expense.me"));
    const QList<ExpenseClaim> mine = co_await std::move(reading);
    co_return sameClaims(mine, args);
}

QCoro::Task<bool> markPaid(std::shared_ptr<ExpenseBackend> backend, QString id)
{
    auto sending = backend->command(QStringLiteral("expense.markPaid"), Json{{"id", id}});
    const Json answer = co_await std::move(sending);
    // The presence of "pending" decides, whatever its value.
    co_return answer.is_object() && answer.contains("pending");
}

} // namespace tarvo::expense

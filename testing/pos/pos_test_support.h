#pragma once

#include "pos/record_text.h"
#include "pos/records.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <concepts>
#include <optional>
#include <ostream>

namespace tarvo::pos::testing {

// Runs a task that should fail with E and gives that failure; nothing (and a test failure)
// when it succeeds or fails otherwise.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        tarvo::testing::runTask(std::move(task));
        ADD_FAILURE() << "expected a failure, the task succeeded";
    } catch (const E& e) {
        return e;
    } catch (const Error& e) {
        ADD_FAILURE() << "expected another failure, got " << e.toString().toStdString();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected another failure, got " << e.what();
    }
    return std::nullopt;
}

inline Cashier cashierOf(const char* id, const char* name, CashierRole role = CashierRole::cashier)
{
    return Cashier{QString::fromUtf8(id), QString::fromUtf8(name), role};
}

inline PosCartLine lineOf(const PosProduct& product, int qty, Discount discount = Discount::none())
{
    return PosCartLine{product.id, product.name, product.price, qty, discount, product.variantId};
}

} // namespace tarvo::pos::testing

namespace tarvo::pos {
// Readable records in assertion messages.
template <typename T>
    requires requires(const T& v) {
        { toString(v) } -> std::convertible_to<QString>;
    }
void PrintTo(const T& value, std::ostream* os)
{
    *os << toString(value).toStdString();
}
} // namespace tarvo::pos

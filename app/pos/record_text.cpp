/*
 * Turns point-of-sale records into one-line debugging text. Each record's toString() feeds its
 * fields to a Form, which renders every value through the text() overloads and joins the pieces.
 * For enumerations and nested records text() calls back into toString(), so a sale prints its
 * lines, totals and payment in full. The strings are not escaped, so the result is for reading and
 * cannot be parsed back reliably.
 */
#include "pos/record_text.h"

#include <QStringList>

#include <optional>
#include <type_traits>

namespace tarvo::pos {

namespace {

QString text(const QString& v) { return v; }
// Milliseconds are kept, so two moments within one second stay distinguishable; an invalid
// date-time gives an empty string.
QString text(const QDateTime& v) { return v.toString(Qt::ISODateWithMs); }
// bool is an integral type too; this plain overload wins over the template below, which would
// print 1 or 0.
QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
template <typename T>
    requires std::is_integral_v<T>
QString text(T v)
{
    return QString::number(v);
}
// Catches enumerations and records, which need a toString() of their own; a type without one fails
// to compile here.
template <typename T>
    requires(!std::is_integral_v<T>)
QString text(const T& v)
{
    return toString(v);
}
// More specialised than the general template, so it is chosen for optionals. An absent value and a
// present string "null" look the same in the output.
template <typename T>
QString text(const std::optional<T>& v)
{
    return v ? text(*v) : QStringLiteral("null");
}
// Stands below the other overloads because the call for each item finds only those declared above
// it: argument-dependent lookup does not reach into the unnamed namespace. An empty list gives
// "[]".
template <typename T>
QString text(const QList<T>& v)
{
    QStringList items;
    for (const auto& item : v)
        items << text(item);
    return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// Collects the fields in call order. Each call returns the same object, so calls can be chained,
// and the implicit conversion to QString lets a toString() return the chain directly. For example,
// a Cashier chain gives "Cashier(id: c1, name: Ayu, role: CashierRole.senior)".
class Form {
public:
    explicit Form(const char* type) : m_type(QString::fromUtf8(type)) {}
    template <typename T>
    Form& operator()(const char* name, const T& value)
    {
        m_fields << QString::fromUtf8(name) + QStringLiteral(": ") + text(value);
        return *this;
    }
    operator QString() const { return m_type + QStringLiteral("(") + m_fields.join(QStringLiteral(", ")) + QStringLiteral(")"); }

private:
    QString m_type;
    QStringList m_fields;
};

// The name functions are the single source of the value's spelling; one that returns an empty
// string leaves just "Type.".
QString enumText(const char* type, const QString& name)
{
    return QString::fromUtf8(type) + QStringLiteral(".") + name;
}

} // namespace

QString toString(DiscountType value) { return enumText("DiscountType", discountTypeName(value)); }
QString toString(PosPaymentMethod value) { return enumText("PosPaymentMethod", paymentMethodName(value)); }
QString toString(CashierRole value) { return enumText("CashierRole", cashierRoleName(value)); }
QString toString(PosDeviceState value) { return enumText("PosDeviceState", deviceStateName(value)); }
QString toString(ShiftStatus value) { return enumText("ShiftStatus", shiftStatusName(value)); }

QString toString(const Discount& v)
{
    return Form("Discount")("type", v.type)("value", v.value);
}

QString toString(const PosCartLine& v)
{
    return Form("PosCartLine")("productId", v.productId)("name", v.name)("unitPrice", v.unitPrice)("qty", v.qty)(
        "discount", v.discount)("variantId", v.variantId);
}

QString toString(const CartTotals& v)
{
    return Form("CartTotals")("subtotal", v.subtotal)("discountAmount", v.discountAmount)("taxable", v.taxable)(
        "tax", v.tax)("total", v.total)("itemCount", v.itemCount);
}

QString toString(const PosPayment& v)
{
    return Form("PosPayment")("method", v.method)("amountPaid", v.amountPaid)("change", v.change);
}

// Field names and their order are written by hand here, as in the other records: a member added to
// the struct stays out of the text until it is added to the chain, and the compiler does not
// notice.
QString toString(const PosProduct& v)
{
    return Form("PosProduct")("id", v.id)("name", v.name)("price", v.price)("stock", v.stock)("sku", v.sku)(
        "barcode", v.barcode)("category", v.category)("unit", v.unit)("active", v.active)("imageUrl", v.imageUrl)(
        "variantId", v.variantId);
}

QString toString(const Cashier& v)
{
    return Form("Cashier")("id", v.id)("name", v.name)("role", v.role);
}

QString toString(const ScheduledCashier& v)
{
    return Form("ScheduledCashier")("cashier", v.cashier)("shiftName", v.shiftName)("startTime", v.startTime)(
        "endTime", v.endTime);
}

QString toString(const Terminal& v)
{
    return Form("Terminal")("id", v.id)("code", v.code)("name", v.name)("branchId", v.branchId)(
        "branchName", v.branchName)("maxShifts", v.maxShifts);
}

QString toString(const TerminalOpenShift& v)
{
    return Form("TerminalOpenShift")("shiftId", v.shiftId)("cashierId", v.cashierId)("cashierName", v.cashierName)(
        "openedAt", v.openedAt);
}

// The nested terminal and each open shift are rendered by their own toString(), the shifts inside
// square brackets.
QString toString(const TerminalAvailability& v)
{
    return Form("TerminalAvailability")("terminal", v.terminal)("openShifts", v.openShifts)("lastActiveAt", v.lastActiveAt);
}

QString toString(const PosDeviceRegistration& v)
{
    return Form("PosDeviceRegistration")("state", v.state)("terminalId", v.terminalId)("terminalCode", v.terminalCode)(
        "terminalName", v.terminalName);
}

// Only stored fields are printed; the duration and expected cash are computed on request and do
// not appear. The notes, branch name and closing values read "null" when absent.
QString toString(const Shift& v)
{
    return Form("Shift")("id", v.id)("branchId", v.branchId)("terminalId", v.terminalId)("cashierId", v.cashierId)(
        "cashierName", v.cashierName)("openedAt", v.openedAt)("openingCash", v.openingCash)("status", v.status)(
        "branchName", v.branchName)("openingNotes", v.openingNotes)("closedAt", v.closedAt)("closingCash", v.closingCash)(
        "closingNotes", v.closingNotes)("totalTransactions", v.totalTransactions)("totalSales", v.totalSales)(
        "cashSales", v.cashSales)("cardSales", v.cardSales)("qrisSales", v.qrisSales);
}

QString toString(const Sale& v)
{
    return Form("Sale")("id", v.id)("number", v.number)("branchId", v.branchId)("terminalId", v.terminalId)(
        "shiftId", v.shiftId)("cashierId", v.cashierId)("cashierName", v.cashierName)("lines", v.lines)(
        "totals", v.totals)("payment", v.payment)("createdAt", v.createdAt);
}

// The clientSaleId printed last is the id of the sale made from this draft, so it links this text
// to the Sale's "id".
QString toString(const SaleDraft& v)
{
    return Form("SaleDraft")("branchId", v.branchId)("terminalId", v.terminalId)("shiftId", v.shiftId)(
        "cashierId", v.cashierId)("cashierName", v.cashierName)("lines", v.lines)("totals", v.totals)(
        "payment", v.payment)("orderDiscount", v.orderDiscount)("clientSaleId", v.clientSaleId);
}

} // namespace tarvo::pos

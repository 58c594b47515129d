/*
 * Offers expense claims as one section of a person's app: when the section opens, its page is
 * built over a scope in which the backend and the receipt picker are already bound.
 */
#include "expense/screens/person_feature.h"

#include "expense/expense_backend.h"
#include "expense/expense_log.h"
#include "expense/expense_strings.h"
#include "expense/screens/expense_page.h"
#include "expense/screens/receipt_photos.h"

#include <QWidget>

namespace tarvo::expense {

const person_ui::HeadFailureRules expenseFailures{
    .feature = QStringLiteral("expense"),
    .log = lcExpense,
};

namespace {

// The receipt picker as the claims page asks for it: the file chosen over the page's window.
QCoro::Task<std::optional<ReceiptPhoto>> pickClaimReceipt(QObject* context)
{
    // The cast gives null when the context is no widget; the file is then chosen without a parent
    // window, and no message can be shown over it.
    auto picking = pickReceipt(qobject_cast<QWidget*>(context));
    std::optional<ReceiptPhoto> photo = co_await std::move(picking);
    co_return photo;
}

} // namespace

person_ui::PersonFeature personFeature()
{
    person_ui::FeatureSection section{QStringLiteral("expense"), tExpense(QStringLiteral("section")),
                                      QStringLiteral("receipt_long"), QStringLiteral("expense")};
    section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
        // Both binds come before the page is made from the same scope's container, so that the
        // page can find them from its constructor on.
        scope.bind(expenseBackendProvider, scope.viaHead(QStringLiteral("expense"), person_ui::ownerOrAdmin));
        auto picker = std::make_shared<ReceiptPicker>();
        picker->pick = pickClaimReceipt;
        scope.bind(receiptPickerProvider, std::move(picker));
        return new ExpensePage(scope.container());
    };
    return {QStringLiteral("expense"), {section}};
}

} // namespace tarvo::expense

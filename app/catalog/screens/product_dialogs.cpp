/*
 * Turns typed text into checked values for two dialogs: a product's fields become a ProductDraft,
 * a stock quantity becomes a signed StockChange. Both dialogs work alike: Save or submitting a
 * field runs save(), which calls check(), and only a result that passes reaches the closer and
 * ends the dialog. Neither dialog writes to the repository; the result travels back through
 * showProductDialog() or showStockDialog() to the caller, who saves it. A stock count also reads
 * the product anew first, and Save stays off until that read has ended.
 */
#include "catalog/screens/product_dialogs.h"

#include "catalog/catalog_strings.h"
#include "catalog/screens/dialog_overlay.h"
#include "person_ui/form_numbers.h"
#include "pos/money.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <tuple>

namespace tarvo::catalog {

namespace {

// Makes a blank optional field absent in the draft instead of an empty text: " A1 " gives "A1",
// while spaces alone give nothing.
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Limits what can be typed, not what setText() puts in, so the readers still check the value.
// Twelve digits fit easily into a qint64.
void digitsOnly(ui::AppField* field, int most = 12)
{
    field->setKeyboardType(ui::AppKeyboardType::number);
    field->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(most)), field));
}

ui::AppField* textField(const QString& label, const QString& name, const std::optional<QString>& value)
{
    auto* field = new ui::AppField(label);
    field->setObjectName(name);
    field->setText(value.value_or(QString()));
    return field;
}

// A quantity typed into a field: a whole number of 0 or more, at most what the system takes.
std::optional<qint64> readQuantity(const QString& text, QString* error)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    const qint64 value = trimmed.toLongLong(&ok);
    // toLongLong() fails on an empty text but accepts signs, so "-5" is refused by its value and
    // "+5" by its first character.
    if (!ok || value < 0 || trimmed.startsWith(QLatin1Char('+'))) {
        *error = tCatalog(QStringLiteral("stock.notANumber"));
        return std::nullopt;
    }
    if (value > person_ui::kMaxAmount) {
        *error = tCatalog(QStringLiteral("stock.tooLarge"));
        return std::nullopt;
    }
    return value;
}

} // namespace

// Reads "15.000" as 15000 and "007" as 7. A text without digits gives 0, so a caller that needs a
// price must check for a blank field itself, as ProductDialog::check() does.
PriceReading readPrice(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // Leading zeros go before the length is checked, so a long run of them doesn't count as a
    // large amount; one digit is kept so that "000" reads as "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // The length comes first: a longer text is refused without being parsed, so parseRupiah() gets
    // at most 12 digits here.
    if (digits.size() > 12 || pos::parseRupiah(digits) > person_ui::kMaxAmount)
        return PriceReading{0, tCatalog(QStringLiteral("money.tooLarge"), {pos::groupThousands(person_ui::kMaxAmount)})};
    return PriceReading{pos::parseRupiah(digits), {}};
}

ProductDialog::ProductDialog(std::optional<AdminProduct> product, AdminBranch branch, QWidget* parent)
    : ui::FormDialog(tCatalog(product ? QStringLiteral("product.editTitle") : QStringLiteral("product.newTitle")), parent),
      m_product(std::move(product)), m_branch(std::move(branch))
{
    setObjectName(QStringLiteral("product-dialog"));
    setPreferredWidth(440);
    const AdminProduct empty;
    // A new product takes its optional fields from an empty one, where they are absent. Name and
    // price ask m_product instead, since the empty product's price would otherwise be shown as if
    // it had been typed.
    const AdminProduct& shown = m_product ? *m_product : empty;
    m_name = textField(tCatalog(QStringLiteral("product.name")), QStringLiteral("product-name"),
                       m_product ? std::optional<QString>(shown.name) : std::nullopt);
    m_name->setAutofocus(true);
    m_price = textField(tCatalog(QStringLiteral("product.price")), QStringLiteral("product-price"),
                        m_product ? std::optional<QString>(pos::groupThousands(shown.price)) : std::nullopt);
    m_price->setKeyboardType(ui::AppKeyboardType::number);
    m_price->setPrefixText(tCatalog(QStringLiteral("product.pricePrefix")));
    m_barcode = textField(tCatalog(QStringLiteral("product.barcode")), QStringLiteral("product-barcode"), shown.barcode);
    m_sku = textField(tCatalog(QStringLiteral("product.sku")), QStringLiteral("product-sku"), shown.sku);
    m_category = textField(tCatalog(QStringLiteral("product.category")), QStringLiteral("product-category"), shown.category);
    m_unit = textField(tCatalog(QStringLiteral("product.unit")), QStringLiteral("product-unit"), shown.unit);
    for (ui::AppField* field : {m_name, m_price, m_barcode, m_sku, m_category, m_unit})
        body()->addWidget(field);
    // Opening stock belongs to a new product only. When editing, m_opening stays null, which the
    // connect loop below and check() both test for.
    if (!m_product) {
        m_opening = new ui::AppField(tCatalog(QStringLiteral("product.opening"), {m_branch.name}));
        m_opening->setObjectName(QStringLiteral("product-opening"));
        digitsOnly(m_opening);
        body()->addWidget(m_opening);
    }
    std::tie(m_cancel, m_save) = addCancelAndSave(
        this, QStringLiteral("product"),
        [this] {
            // The closer is set after construction, through setCloser(), so each use tests for it.
            if (m_closer)
                m_closer->dismiss();
        },
        [this] { save(); });
    for (ui::AppField* field : {m_name, m_price, m_barcode, m_sku, m_category, m_unit, m_opening}) {
        if (field)
            connect(field, &ui::AppField::submitted, this, &ProductDialog::save);
    }
}

std::optional<ProductDraft> ProductDialog::check()
{
    // The checks go on after a failure, so a blank name and a blank price are both marked in one
    // go.
    bool pass = true;
    for (ui::AppField* field : {m_name, m_price}) {
        const bool empty = field->text().trimmed().isEmpty();
        field->setErrorText(empty ? tCatalog(QStringLiteral("common.required")) : QString());
        pass = pass && !empty;
    }
    const PriceReading price = readPrice(m_price->text());
    // An amount out of range is reported only once both required fields are filled; a blank price
    // keeps its "required" text.
    if (pass && !price.error.isEmpty()) {
        m_price->setErrorText(price.error);
        pass = false;
    }
    std::optional<qint64> opening;
    if (m_opening) {
        QString error;
        const QString text = m_opening->text().trimmed();
        // Opening stock is optional: a blank field passes and loses the error of an earlier try.
        if (!text.isEmpty()) {
            opening = readQuantity(text, &error);
            // readQuantity() leaves the error empty when it succeeds, so this line also clears an
            // old message.
            m_opening->setErrorText(error);
            pass = pass && error.isEmpty();
        } else {
            m_opening->setErrorText(QString());
        }
    }
    if (!pass)
        return std::nullopt;
    ProductDraft draft;
    // The id is what ties the draft to an existing product; for a new one it keeps its default.
    if (m_product)
        draft.id = m_product->id;
    draft.name = m_name->text().trimmed();
    draft.price = price.price;
    draft.sku = trimmedOrNone(m_sku->text());
    draft.barcode = trimmedOrNone(m_barcode->text());
    draft.category = trimmedOrNone(m_category->text());
    draft.unit = trimmedOrNone(m_unit->text());
    // A typed 0 passes the check but is treated like a blank field: the draft carries no opening
    // stock.
    if (opening && *opening > 0)
        draft.opening = OpeningStock{m_branch.id, *opening};
    return draft;
}

void ProductDialog::save()
{
    // When the check fails the dialog stays open, with the errors check() put on the fields.
    const std::optional<ProductDraft> draft = check();
    if (draft && m_closer)
        m_closer->close(*draft);
}

StockDialog::StockDialog(std::shared_ptr<CatalogRepository> repository, AdminProduct product, AdminBranch branch,
                         bool receive, QWidget* parent)
    : ui::FormDialog(tCatalog(receive ? QStringLiteral("stock.receiveTitle") : QStringLiteral("stock.countTitle"),
                              {product.name}),
                     parent),
      m_product(std::move(product)), m_branch(std::move(branch)), m_receive(receive)
{
    setObjectName(QStringLiteral("stock-dialog"));
    setPreferredWidth(400);
    m_current = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_current->setObjectName(QStringLiteral("stock-current"));
    m_current->setWrap(true);
    m_quantity = new ui::AppField(tCatalog(receive ? QStringLiteral("stock.received") : QStringLiteral("stock.counted")));
    m_quantity->setObjectName(QStringLiteral("stock-quantity"));
    m_quantity->setAutofocus(true);
    digitsOnly(m_quantity);
    body()->addWidget(m_current);
    body()->addWidget(m_quantity);
    std::tie(m_cancel, m_save) = addCancelAndSave(
        this, QStringLiteral("stock"),
        [this] {
            if (m_closer)
                m_closer->dismiss();
        },
        [this] { save(); });
    connect(m_quantity, &ui::AppField::submitted, this, &StockDialog::save);
    // Needs m_current, created above. It shows the product as the caller had it, until a refresh
    // brings a newer one.
    showProduct(m_product);
    // Only a count is worked out against the current stock; a received quantity is already the
    // change. Without a repository the count uses the given product, and Save is on from the
    // start.
    if (!receive && repository) {
        m_refreshing = true;
        m_save->setEnabled(false);
        fireAndForget(refresh(QPointer<StockDialog>(this), std::move(repository), m_product.id),
                      QStringLiteral("Stock to count against"));
    }
}

void StockDialog::showProduct(const AdminProduct& product)
{
    // Product and text change together, so the stock that check() subtracts is the one on screen.
    m_product = product;
    m_current->setText(tCatalog(QStringLiteral("stock.current"),
                                {m_branch.name, QString::number(m_product.stockIn(m_branch.id))}));
}

QCoro::Task<void> StockDialog::refresh(QPointer<StockDialog> self, std::shared_ptr<CatalogRepository> repository, QString id)
{
    std::optional<AdminProduct> fresh;
    bool gone = false;
    try {
        auto fetching = repository->product(id);
        fresh = co_await std::move(fetching);
        // An answer without a product means it no longer exists. After an exception this line is
        // skipped, so gone stays false and Save is enabled with the older stock.
        gone = !fresh;
    } catch (...) {
        // Counted against the list as last fetched; the head checks the count's base.
    }
    // The dialog may have been closed during the fetch; the guarded pointer is then null.
    if (!self)
        co_return;
    self->m_refreshing = false;
    if (fresh)
        self->showProduct(*fresh);
    // Save stays disabled and save() refuses, so a product that has gone can't be counted and the
    // dialog can only be dismissed.
    if (gone) {
        self->m_current->setText(tCatalog(QStringLiteral("stock.gone")));
        co_return;
    }
    self->m_save->setEnabled(true);
}

std::optional<StockChange> StockDialog::check()
{
    QString error;
    const std::optional<qint64> quantity = readQuantity(m_quantity->text(), &error);
    // Receiving needs at least 1, whereas a count of 0 is valid: the shelf is empty.
    if (quantity && m_receive && *quantity < 1)
        error = tCatalog(QStringLiteral("stock.aboveZero"));
    m_quantity->setErrorText(error);
    if (!error.isEmpty() || !quantity)
        return std::nullopt;
    // Receiving 5 gives +5. Counting 9 against a stock of 12 gives -3, and counting 12 gives 0,
    // which ProductsTab::runStock() drops.
    const qint64 delta = m_receive ? *quantity : *quantity - m_product.stockIn(m_branch.id);
    return StockChange{delta, m_product};
}

void StockDialog::save()
{
    // Submitting the quantity field calls save() directly, past the disabled button, so this check
    // is what holds a count back until the refresh has ended.
    if (!m_save->isEnabled())
        return;
    const std::optional<StockChange> change = check();
    if (change && m_closer)
        m_closer->close(*change);
}

QCoro::Task<std::optional<ProductDraft>> showProductDialog(QPointer<QWidget> context, std::optional<AdminProduct> product,
                                                           AdminBranch branch)
{
    // The dialog is made without a parent and handed over: showCatalogDialog() deletes it if the
    // context has gone, else gives it to the overlay.
    auto showing = showCatalogDialog<ProductDraft>(context, new ProductDialog(std::move(product), std::move(branch)), 480,
                                                   QStringLiteral("product-route"));
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<StockChange>> showStockDialog(QPointer<QWidget> context,
                                                        std::shared_ptr<CatalogRepository> repository,
                                                        AdminProduct product, AdminBranch branch, bool receive)
{
    // The repository goes to the dialog for reading only; moving the stock is left to the caller,
    // who gets the change.
    auto showing = showCatalogDialog<StockChange>(
        context, new StockDialog(std::move(repository), std::move(product), std::move(branch), receive), 440,
        QStringLiteral("stock-route"));
    co_return co_await std::move(showing);
}

} // namespace tarvo::catalog

#include "moc_product_dialogs.cpp"

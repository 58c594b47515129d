/*
 * Reads a version 1 catalogue file into products and a cashier count, stopping at the first fault.
 * parseBytes() decodes the bytes and hands the text to parse(), which checks the version, reads
 * the products one by one through productOf() and then looks for repeated ids. The helpers share
 * one way out: fail() throws a CatalogFileError with the fault, position and key beside the
 * message, so no partial result reaches the caller.
 */
#include "catalog/catalog_file.h"

#include "core/error.h"
#include "core/json.h"

#include <QSet>
#include <QStringDecoder>

namespace tarvo::catalog {

using Fault = CatalogFileError::Fault;

namespace {

[[noreturn]] void fail(const QString& message, Fault fault, qsizetype product = 0, const QString& key = {})
{
    throw CatalogFileError(message, fault, product, key);
}

// Where the reader is: the product's label ("Product 2") and its position.
struct At {
    QString label;
    qsizetype position;
};

[[noreturn]] void missing(const At& at, const char* key)
{
    fail(QStringLiteral("%1: \"%2\" is missing").arg(at.label, QLatin1String(key)), Fault::missing, at.position,
         QLatin1String(key));
}

[[noreturn]] void mistyped(const At& at, const char* key, const char* type, Fault fault)
{
    fail(QStringLiteral("%1: \"%2\" is not %3").arg(at.label, QLatin1String(key), QLatin1String(type)), fault,
         at.position, QLatin1String(key));
}

// Treats a null value as an absent key, so "stock": null counts as no stock given. The pointer
// leads into the map and is valid only as long as the map is.
const Json* valueAt(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() || found->is_null() ? nullptr : &*found;
}

// A JSON integer that fits a 64-bit signed number; 12.0 is no integer.
bool isInteger(const Json& value)
{
    // Non-negative numbers are parsed as unsigned, so 9223372036854775808 passes the integer test
    // and only the bound refuses it; INT64_MAX itself is accepted.
    return value.is_number_integer() && (!value.is_number_unsigned() || value.get<quint64>() <= quint64(INT64_MAX));
}

// A value of the wrong type is reported as missing too: "name": 5 raises Fault::missing, whereas
// optionalText() raises Fault::notText for the same mistake. An empty string passes.
QString requiredText(const Json& map, const char* key, const At& label)
{
    const Json* value = valueAt(map, key);
    if (!value || !value->is_string())
        missing(label, key);
    return json::fromUtf8(value->get_ref<const std::string&>());
}

std::optional<QString> optionalText(const Json& map, const char* key, const At& label)
{
    const Json* value = valueAt(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        mistyped(label, key, "text", Fault::notText);
    return json::fromUtf8(value->get_ref<const std::string&>());
}

pos::PosProduct productOf(const Json& map, const At& label)
{
    pos::PosProduct product;
    product.id = requiredText(map, "id", label);
    product.name = requiredText(map, "name", label);
    const Json* price = valueAt(map, "price");
    if (!price || !isInteger(*price))
        missing(label, "price");
    product.price = price->get<qint64>();
    if (const Json* stock = valueAt(map, "stock")) {
        if (!isInteger(*stock))
            mistyped(label, "stock", "an integer", Fault::notInteger);
        product.stock = stock->get<qint64>();
    }
    product.sku = optionalText(map, "sku", label);
    product.barcode = optionalText(map, "barcode", label);
    product.category = optionalText(map, "category", label);
    product.unit = optionalText(map, "unit", label);
    product.variantId = optionalText(map, "variantId", label);
    product.imageUrl = optionalText(map, "imageUrl", label);
    if (const Json* active = valueAt(map, "active")) {
        if (!active->is_boolean())
            mistyped(label, "active", "true or false", Fault::notBoolean);
        product.active = active->get<bool>();
    }
    return product;
}

// A list that may be absent or null; anything else there is refused.
const Json* optionalList(const Json& file, const char* key)
{
    const Json* value = valueAt(file, key);
    if (value && !value->is_array())
        fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)), Fault::notAList, 0, QLatin1String(key));
    return value;
}

} // namespace

CatalogFileError::CatalogFileError(QString message, Fault fault, qsizetype product, QString key)
    : FormatError(std::move(message)), m_fault(fault), m_product(product), m_key(std::move(key))
{
}

CatalogFile CatalogFile::parse(const QString& text)
{
    Json file;
    try {
        file = json::parse(json::toUtf8Strict(text));
    } catch (const FormatError&) {
        fail(QStringLiteral("Not JSON"), Fault::notJson);
    }
    // A file that is not an object takes the same exit as one without a version. The comparison as
    // double accepts 1 and 1.0 but not the string "1".
    const Json* version = file.is_object() ? valueAt(file, "v") : nullptr;
    if (!version || !version->is_number() || version->get<double>() != 1.0)
        fail(QStringLiteral("Not a version 1 catalog file"), Fault::notVersion1);

    CatalogFile result;
    if (const Json* products = optionalList(file, "products")) {
        qsizetype position = 0;
        for (const Json& element : *products) {
            ++position;
            const At label{QStringLiteral("Product %1").arg(position), position};
            if (!element.is_object())
                fail(QStringLiteral("%1 is not an object").arg(label.label), Fault::notAnObject, position);
            result.products.append(productOf(element, label));
        }
    }
    // Ids are compared only after every product has been read, so a malformed third product is
    // reported before a repeat in the first two. The position given is the later one's: equal ids
    // at indexes 0 and 1 name product 2.
    QSet<QString> seen;
    for (qsizetype i = 0; i < result.products.size(); ++i) {
        const QString& id = result.products[i].id;
        if (seen.contains(id))
            fail(QStringLiteral("\"%1\" appears twice").arg(id), Fault::twice, i + 1, id);
        seen.insert(id);
    }
    // The entries are counted without being looked at, so a malformed cashier raises nothing.
    if (const Json* cashiers = optionalList(file, "cashiers"))
        result.cashiers = qint64(cashiers->size());
    return result;
}

CatalogFile CatalogFile::parseBytes(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in the conversion to QString, so hasError() must come after it. Stateless
    // makes a character cut off at the end an error instead of a wait for more bytes.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("Not UTF-8 text"), Fault::notUtf8);
    return parse(text);
}

} // namespace tarvo::catalog

#include "catalog/catalog_file.h"

#include "core/error.h"
#include "core/json.h"

#include <QSet>
#include <QStringDecoder>

namespace tarvo::catalog {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw FormatError(message);
}

QString missing(const QString& label, const char* key)
{
    return QStringLiteral("%1: \"%2\" is missing").arg(label, QLatin1String(key));
}

QString mistyped(const QString& label, const char* key, const char* type)
{
    return QStringLiteral("%1: \"%2\" is not %3").arg(label, QLatin1String(key), QLatin1String(type));
}

const Json* valueAt(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() || found->is_null() ? nullptr : &*found;
}

// A JSON integer that fits a 64-bit signed number; 12.0 is no integer.
bool isInteger(const Json& value)
{
    return value.is_number_integer() && (!value.is_number_unsigned() || value.get<quint64>() <= quint64(INT64_MAX));
}

QString requiredText(const Json& map, const char* key, const QString& label)
{
    const Json* value = valueAt(map, key);
    if (!value || !value->is_string())
        fail(missing(label, key));
    return json::fromUtf8(value->get_ref<const std::string&>());
}

std::optional<QString> optionalText(const Json& map, const char* key, const QString& label)
{
    const Json* value = valueAt(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(mistyped(label, key, "text"));
    return json::fromUtf8(value->get_ref<const std::string&>());
}

pos::PosProduct productOf(const Json& map, const QString& label)
{
    pos::PosProduct product;
    product.id = requiredText(map, "id", label);
    product.name = requiredText(map, "name", label);
    const Json* price = valueAt(map, "price");
    if (!price || !isInteger(*price))
        fail(missing(label, "price"));
    product.price = price->get<qint64>();
    if (const Json* stock = valueAt(map, "stock")) {
        if (!isInteger(*stock))
            fail(mistyped(label, "stock", "an integer"));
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
            fail(mistyped(label, "active", "true or false"));
        product.active = active->get<bool>();
    }
    return product;
}

// A list that may be absent or null; anything else there is refused.
const Json* optionalList(const Json& file, const char* key)
{
    const Json* value = valueAt(file, key);
    if (value && !value->is_array())
        fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    return value;
}

} // namespace

CatalogFile CatalogFile::parse(const QString& text)
{
    Json file;
    try {
        file = json::parse(json::toUtf8Strict(text));
    } catch (const FormatError&) {
        fail(QStringLiteral("Not JSON"));
    }
    const Json* version = file.is_object() ? valueAt(file, "v") : nullptr;
    if (!version || !version->is_number() || version->get<double>() != 1.0)
        fail(QStringLiteral("Not a version 1 catalog file"));

    CatalogFile result;
    if (const Json* products = optionalList(file, "products")) {
        qsizetype position = 0;
        for (const Json& element : *products) {
            ++position;
            const QString label = QStringLiteral("Product %1").arg(position);
            if (!element.is_object())
                fail(QStringLiteral("%1 is not an object").arg(label));
            result.products.append(productOf(element, label));
        }
    }
    QSet<QString> seen;
    for (const pos::PosProduct& product : std::as_const(result.products)) {
        if (seen.contains(product.id))
            fail(QStringLiteral("\"%1\" appears twice").arg(product.id));
        seen.insert(product.id);
    }
    if (const Json* cashiers = optionalList(file, "cashiers"))
        result.cashiers = qint64(cashiers->size());
    return result;
}

CatalogFile CatalogFile::parseBytes(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("Not UTF-8 text"));
    return parse(text);
}

} // namespace tarvo::catalog

/*
 * Holds a subscriber's current product list and announces each full list, partial update or error
 * through changed(), with the fields set before the signal so that slots read one consistent
 * state.
 */
#include "pos/repository.h"

namespace tarvo::pos {

void ProductWatch::deliver(QList<PosProduct> products)
{
    m_latest.emplace(std::move(products));
    m_changedKeys.reset();
    m_changedProducts.clear();
    m_error = nullptr;
    emit changed();
}

bool ProductWatch::deliverChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh)
{
    if (!m_latest)
        return false;
    const auto rows = m_latest->replaceChanged(keys, fresh, [](const PosProduct&) { return true; });
    if (!rows)
        return false;
    m_changedKeys = keys;
    m_changedProducts.clear();
    // The rows index the list after the replacement, so these copies are the new products.
    for (qsizetype row : *rows)
        m_changedProducts << m_latest->list().at(row);
    m_error = nullptr;
    emit changed();
    return true;
}

void ProductWatch::fail(std::exception_ptr error)
{
    m_latest.reset();
    m_changedKeys.reset();
    m_changedProducts.clear();
    m_error = std::move(error);
    emit changed();
}

} // namespace tarvo::pos

#include "moc_repository.cpp"

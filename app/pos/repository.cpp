#include "pos/repository.h"

namespace tarvo::pos {

void ProductWatch::deliver(QList<PosProduct> products)
{
    m_latest = std::move(products);
    m_error = nullptr;
    emit changed();
}

void ProductWatch::fail(std::exception_ptr error)
{
    m_latest.reset();
    m_error = std::move(error);
    emit changed();
}

} // namespace tarvo::pos

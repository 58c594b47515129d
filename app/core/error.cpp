#include "core/error.h"

namespace tarvo {

const char* Error::what() const noexcept
{
    try {
        if (m_what.isEmpty())
            m_what = toString().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "tarvo::Error";
    }
}

} // namespace tarvo

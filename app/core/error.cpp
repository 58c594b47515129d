/*
 * Turns failures into text. Error::what() caches its bytes so the returned pointer lasts.
 */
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

// failure must not be null. Error is caught before std::exception, its base.
QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace tarvo

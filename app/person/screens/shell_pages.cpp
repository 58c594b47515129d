/*
 * Counts back-office requests, so asking for the same path twice still gives a different value,
 * and supplies an empty ShellPages by default.
 */
#include "person/screens/shell_pages.h"

namespace tarvo::person {

void BackOfficeRequest::raise(const QString& path)
{
    m_value = Value{m_value ? m_value->n + 1 : 1, path};
    emit changed();
}

const Provider<ShellPages> shellPagesProvider(QStringLiteral("shellPages"),
                                              [](Container&) { return std::make_shared<ShellPages>(); });

} // namespace tarvo::person

#include "moc_shell_pages.cpp"

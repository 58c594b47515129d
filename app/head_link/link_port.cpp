/*
 * Connects one feature to the shared link: requests pass through to ShellLink, and notices of the
 * topic come back through a change stream the port owns.
 */
#include "head_link/link_port.h"

#include "core/error.h"
#include "head_link/shell_link.h"

namespace tarvo::head_link {

LinkPort::LinkPort(std::shared_ptr<ShellLink> link, QString topic, bool canManage)
    : m_link(std::move(link)), m_topic(std::move(topic)), m_canManage(canManage)
{
    // Checked before changesOf() below dereferences the link.
    if (!m_link)
        throw ArgumentError(QStringLiteral("A feature's port needs the link to the head"), QStringLiteral("link"),
                            QStringLiteral("null"));
    // The listener is the stream's child: it stops when the port goes.
    auto* listener = m_link->changesOf(m_topic, &m_changes);
    QObject::connect(listener, &TopicChanges::changes, &m_changes, &ChangeStream::notify);
}

QCoro::Task<Json> LinkPort::call(QString name, Json args)
{
    // Only a null value is replaced; other JSON, even an empty array, is sent as given.
    if (args.is_null())
        args = Json::object();
    return m_link->call(std::move(name), std::move(args));
}

QCoro::Task<Json> LinkPort::command(QString name, Json args)
{
    if (args.is_null())
        args = Json::object();
    return m_link->command(std::move(name), std::move(args));
}

} // namespace tarvo::head_link

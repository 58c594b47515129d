#include "people/people_via_head.h"

#include "core/error.h"
#include "head_link/shell_link.h"

namespace tarvo::people {

PeopleViaHead::PeopleViaHead(std::shared_ptr<head_link::ShellLink> link, bool canManage)
    : m_link(std::move(link)), m_canManage(canManage)
{
    if (!m_link)
        throw ArgumentError(QStringLiteral("The people port needs a link"), QStringLiteral("link"), QStringLiteral("null"));
    // The listener lives as long as the stream it feeds.
    auto* topic = m_link->changesOf(kTopic, &m_changes);
    QObject::connect(topic, &head_link::TopicChanges::changes, &m_changes, &ChangeStream::notify);
}

PeopleViaHead::~PeopleViaHead() = default;

QCoro::Task<Json> PeopleViaHead::call(QString name, Json args)
{
    if (args.is_null())
        args = Json::object();
    return m_link->call(std::move(name), std::move(args));
}

QCoro::Task<Json> PeopleViaHead::command(QString name, Json args)
{
    return m_link->command(std::move(name), std::move(args));
}

} // namespace tarvo::people

/*
 * Builds the messages of the channel failures and caches the UTF-8 form of toString() that what()
 * hands out.
 */
#include "embedding/channel_errors.h"

namespace tarvo::embedding {

const char* ChannelError::what() const noexcept
{
    // The bytes live in a member because the returned pointer must stay valid after the call.
    if (m_what.isEmpty())
        m_what = toString().toUtf8();
    return m_what.constData();
}

// The base takes its copy before code and message are moved; without a message the code stands in,
// so code "dropped" alone prints "PlatformError(dropped): dropped".
PlatformError::PlatformError(QString code, std::optional<QString> message, EncodableValue details)
    : ChannelError(message.value_or(code)), m_code(std::move(code)), m_platformMessage(std::move(message)),
      m_details(std::move(details))
{
}

QString PlatformError::toString() const
{
    return QStringLiteral("PlatformError(%1): %2").arg(m_code, message());
}

MissingPluginError::MissingPluginError(QString channel, QString method)
    : ChannelError(QStringLiteral("No plug-in answers %1 on the channel %2").arg(method, channel)),
      m_channel(std::move(channel)), m_method(std::move(method))
{
}

MethodNotImplementedError::MethodNotImplementedError(QString channel, QString method)
    : ChannelError(QStringLiteral("The plug-in on the channel %1 does not implement %2").arg(channel, method)),
      m_channel(std::move(channel)), m_method(std::move(method))
{
}

} // namespace tarvo::embedding

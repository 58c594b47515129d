#pragma once

#include "embedding/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace tarvo::embedding {

// Base of the failures of the channel layer. Carries one English message; toString() gives the
// type's name, ": " and the message.
class ChannelError : public std::exception {
public:
    explicit ChannelError(QString message) : m_message(std::move(message)) {}
    const QString& message() const noexcept { return m_message; }
    virtual QString typeName() const { return QStringLiteral("ChannelError"); }
    virtual QString toString() const { return typeName() + QStringLiteral(": ") + m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

// Bytes on a channel that are not a well-formed message of the standard codec.
class CodecError : public ChannelError {
public:
    using ChannelError::ChannelError;
    QString typeName() const override { return QStringLiteral("CodecError"); }
};

// The plug-in answered a call with an error: a code, a message (or none) and details.
class PlatformError : public ChannelError {
public:
    PlatformError(QString code, std::optional<QString> message, EncodableValue details = {});
    const QString& code() const noexcept { return m_code; }
    const std::optional<QString>& platformMessage() const noexcept { return m_platformMessage; }
    const EncodableValue& details() const noexcept { return m_details; }
    QString typeName() const override { return QStringLiteral("PlatformError"); }
    QString toString() const override;

private:
    QString m_code;
    std::optional<QString> m_platformMessage;
    EncodableValue m_details;
};

// Nothing is registered under the channel's name: no plug-in answers it.
class MissingPluginError : public ChannelError {
public:
    MissingPluginError(QString channel, QString method);
    const QString& channel() const noexcept { return m_channel; }
    const QString& method() const noexcept { return m_method; }
    QString typeName() const override { return QStringLiteral("MissingPluginError"); }

private:
    QString m_channel;
    QString m_method;
};

// The plug-in on the channel answered that it does not implement the method.
class MethodNotImplementedError : public ChannelError {
public:
    MethodNotImplementedError(QString channel, QString method);
    const QString& channel() const noexcept { return m_channel; }
    const QString& method() const noexcept { return m_method; }
    QString typeName() const override { return QStringLiteral("MethodNotImplementedError"); }

private:
    QString m_channel;
    QString m_method;
};

} // namespace tarvo::embedding

#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

namespace tarvo {

// Base of every failure the application raises. Carries one English message;
// toString() gives the type's name, ": " and the message.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)) {}
    ~Error() override = default;

    const QString& message() const noexcept { return m_message; }
    virtual QString typeName() const { return QStringLiteral("Error"); }
    virtual QString toString() const { return typeName() + QStringLiteral(": ") + m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

// Declares an error type that only differs from its base by its name.
#define TARVO_DECLARE_ERROR(Name, Base)                                             \
    class Name : public Base {                                                      \
    public:                                                                         \
        using Base::Base;                                                           \
        QString typeName() const override { return QStringLiteral(#Name); }         \
    };

// Wrong use by a caller: names the argument and the value that was refused.
class ArgumentError : public Error {
public:
    explicit ArgumentError(QString message, QString name = {}, QString invalidValue = {})
        : Error(std::move(message)), m_name(std::move(name)), m_invalidValue(std::move(invalidValue)) {}
    const QString& name() const noexcept { return m_name; }
    const QString& invalidValue() const noexcept { return m_invalidValue; }
    QString typeName() const override { return QStringLiteral("ArgumentError"); }

private:
    QString m_name;
    QString m_invalidValue;
};

// An operation called when the object is not in a state that allows it.
TARVO_DECLARE_ERROR(StateError, Error)

// Malformed outside input; carries the text (or part of it) that was refused.
class FormatError : public Error {
public:
    explicit FormatError(QString message, QString source = {})
        : Error(std::move(message)), m_source(std::move(source)) {}
    const QString& source() const noexcept { return m_source; }
    QString typeName() const override { return QStringLiteral("FormatError"); }

private:
    QString m_source;
};

// A JSON value without a required key, or with a key of the wrong type.
TARVO_DECLARE_ERROR(TypeError, Error)

// A bounded wait that ran out.
TARVO_DECLARE_ERROR(TimeoutError, Error)

// A declared dependency that nobody supplied.
TARVO_DECLARE_ERROR(UnimplementedError, Error)

// The text of a failure, for a log line or a message: an Error's toString(), another exception's
// what(), "Unknown error" for anything else.
QString errorText(std::exception_ptr failure);

} // namespace tarvo

#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace tarvo::back_office {

// The back office's lines on the debug console ("tarvo.backoffice").
Q_DECLARE_LOGGING_CATEGORY(lcBackOffice)

// A failure as a line of the debug console or a refusal's text: the error's type and message for
// this system's errors ("SocketError: No head found"), what() for others.
QString failureText(const std::exception& failure);

} // namespace tarvo::back_office

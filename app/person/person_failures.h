#pragma once

#include <QString>

#include <exception>

namespace tarvo::person {

// A failure's own text: its type's name and message ("VaultError: ...").
QString failureText(std::exception_ptr failure);

// Whether the trimmed text is a till's enrolment code (one that parses, with the role staff).
bool isTillCode(const QString& text);

// What the welcome page says when Connect failed with `text`: a code of a till (for a format
// error), no code at all, the head's refusal, a head out of reach, else the failure's own text.
QString enrolFailureText(std::exception_ptr failure, const QString& text);
// What the welcome page says when Join failed: the short code's own faults, a wrong or spent code,
// a busy or unreachable relay, then as for Connect.
QString joinFailureText(std::exception_ptr failure);
// What a person page says when a call to the head failed: the head's refusal as the head worded
// it, a lost connection, a head out of reach ("No head found" among them), else the failure's text.
// Every kind of failure gets words.
QString linkFailureText(std::exception_ptr failure);

} // namespace tarvo::person

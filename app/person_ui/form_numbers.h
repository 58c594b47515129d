#pragma once

#include <QString>

#include <optional>

namespace tarvo::person_ui {

// The largest amount of money the system takes, in rupiah.
inline constexpr qint64 kMaxAmount = 100000000000;

// A whole number typed into a form: its value, or why it cannot be sent. An empty field has
// neither.
struct FormNumber {
    std::optional<qint64> value;
    QString error;
    bool isValid() const { return error.isEmpty(); }
};

// Reads a whole number: digits with an optional "-" first, blanks at both ends ignored. A number
// beyond what a frame carries exactly (plus or minus 2^53 - 1), or beyond `limit` when it is
// smaller, gives a message in the current language instead of a value that could not be sent.
FormNumber readFormInteger(const QString& text, std::optional<qint64> limit = std::nullopt);
// Reads an amount of money in rupiah: its digits, "." grouping them allowed; at most kMaxAmount.
FormNumber readFormAmount(const QString& text);

} // namespace tarvo::person_ui

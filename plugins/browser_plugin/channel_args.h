#pragma once

#include "embedding/encodable_value.h"

#include <QString>

#include <cstdint>

// How the browser channel reads its arguments: one map per call (anything else counts as an empty
// map); a missing or mistyped text reads as "", an integer of either width or 0, a boolean only
// true when it is the boolean true.
namespace webview2 {

QString textArg(const tarvo::embedding::EncodableMap& args, const char* key);
std::int64_t intArg(const tarvo::embedding::EncodableMap& args, const char* key);
bool boolArg(const tarvo::embedding::EncodableMap& args, const char* key);
// A key with a value that is not null.
bool hasArg(const tarvo::embedding::EncodableMap& args, const char* key);

// A status code as "0x" and eight upper-case hexadecimal digits.
QString formatHresult(std::int32_t code);

} // namespace webview2

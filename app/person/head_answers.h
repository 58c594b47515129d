#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tarvo::person {

// The text under `key` of a head's answer; none when the answer is no map, has no such key, or
// holds something else there. Answers of the head are outside input: a value of another type is
// read as missing, never as a failure.
std::optional<QString> textIn(const Json& answer, const char* key);
// The same for a map and for a list; null when missing or of another type.
const Json* mapIn(const Json& answer, const char* key);
const Json* listIn(const Json& answer, const char* key);

} // namespace tarvo::person

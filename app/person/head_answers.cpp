/*
 * Typed lookups in a head's JSON answer: each checks that the answer is an object, finds the key,
 * then checks the value's type before handing it out.
 */
#include "person/head_answers.h"

namespace tarvo::person {

std::optional<QString> textIn(const Json& answer, const char* key)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string())
        return std::nullopt;
    return json::asString(*found);
}

const Json* mapIn(const Json& answer, const char* key)
{
    if (!answer.is_object())
        return nullptr;
    const auto found = answer.find(key);
    // The pointer refers into `answer` and copies nothing, so it must not outlive that object or a
    // change to it.
    return found != answer.end() && found->is_object() ? &*found : nullptr;
}

const Json* listIn(const Json& answer, const char* key)
{
    if (!answer.is_object())
        return nullptr;
    const auto found = answer.find(key);
    return found != answer.end() && found->is_array() ? &*found : nullptr;
}

} // namespace tarvo::person

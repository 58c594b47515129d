#pragma once

#include "core/texts.h"

namespace tarvo::testing {

// Switches every text table to a language for the life of the scope and puts the previous one back.
class LanguageScope {
public:
    explicit LanguageScope(Language language) : m_before(currentLanguage()) { setLanguage(language); }
    ~LanguageScope() { setLanguage(m_before); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    Language m_before;
};

} // namespace tarvo::testing

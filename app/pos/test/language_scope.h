#pragma once

#include "core/texts.h"

namespace tarvo::pos::testing {

// Switches the app's language for one scope and puts the previous one back.
class LanguageScope {
public:
    explicit LanguageScope(Language l) : m_before(currentLanguage()) { setLanguage(l); }
    ~LanguageScope() { setLanguage(m_before); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    Language m_before;
};

} // namespace tarvo::pos::testing

#pragma once

#include "core/texts.h"

// Switches every text table to a language for the life of the scope.
class LanguageScope {
public:
    explicit LanguageScope(tarvo::Language language) : m_before(tarvo::currentLanguage()) { tarvo::setLanguage(language); }
    ~LanguageScope() { tarvo::setLanguage(m_before); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    tarvo::Language m_before;
};

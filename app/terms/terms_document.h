#pragma once

#include "core/json.h"

#include <QString>
#include <QStringView>

#include <map>
#include <optional>

namespace tarvo::terms {

// Who accepts a document: the owner for the company, or each person for themselves.
enum class TermsKind { company, person };
// The languages a document is written in; Indonesian binds, English is a copy.
enum class TermsLanguage { id, en };

// "company" or "person", as on the wire and as keys of the head's answers.
QString termsKindName(TermsKind kind);
std::optional<TermsKind> termsKindFromName(QStringView name);
// "id" or "en", as on the wire and in stored rows.
QString termsLanguageName(TermsLanguage language);
std::optional<TermsLanguage> termsLanguageFromName(QStringView name);

// One version of a terms document with its marked-up text in each language.
class TermsDocument {
public:
    TermsDocument(TermsKind kind, QString version, std::map<TermsLanguage, QString> texts);

    // A document as the head describes it: {"version": text, "texts": {"id": text, "en": text}}.
    // TypeError for a missing or mistyped key (both languages are required); other languages in
    // "texts" are ignored.
    static TermsDocument fromJson(TermsKind kind, const Json& json);

    TermsKind kind() const { return m_kind; }
    // Compared as a whole; never parsed.
    const QString& version() const { return m_version; }
    const std::map<TermsLanguage, QString>& texts() const { return m_texts; }
    bool hasText(TermsLanguage language) const { return m_texts.count(language) > 0; }
    // ArgumentError (argument "language") when the document has no text in that language: the
    // caller was to fill both.
    const QString& text(TermsLanguage language) const;

    bool operator==(const TermsDocument&) const = default;

private:
    TermsKind m_kind;
    QString m_version;
    std::map<TermsLanguage, QString> m_texts;
};

} // namespace tarvo::terms

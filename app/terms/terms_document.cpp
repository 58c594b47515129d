/*
 * Turns the kinds and languages of terms documents into their fixed names and back, and builds a
 * document from the head's JSON. Names are matched exactly, so "Person" gives nothing. A document
 * read from JSON has both texts, while one built directly holds whatever the caller put in, which
 * is why asking for a text can throw.
 */
#include "terms/terms_document.h"

#include "core/error.h"

namespace tarvo::terms {

QString termsKindName(TermsKind kind)
{
    return kind == TermsKind::company ? QStringLiteral("company") : QStringLiteral("person");
}

std::optional<TermsKind> termsKindFromName(QStringView name)
{
    if (name == u"company")
        return TermsKind::company;
    if (name == u"person")
        return TermsKind::person;
    return std::nullopt;
}

QString termsLanguageName(TermsLanguage language)
{
    return language == TermsLanguage::id ? QStringLiteral("id") : QStringLiteral("en");
}

std::optional<TermsLanguage> termsLanguageFromName(QStringView name)
{
    if (name == u"id")
        return TermsLanguage::id;
    if (name == u"en")
        return TermsLanguage::en;
    return std::nullopt;
}

TermsDocument::TermsDocument(TermsKind kind, QString version, std::map<TermsLanguage, QString> texts)
    : m_kind(kind), m_version(std::move(version)), m_texts(std::move(texts))
{
}

TermsDocument TermsDocument::fromJson(TermsKind kind, const Json& json)
{
    // The kind is not part of the JSON; the caller knows which document it asked for and passes it
    // in.
    const QString version = json::getString(json, "version");
    const Json& texts = json::getObject(json, "texts");
    return TermsDocument(kind, version,
                         {{TermsLanguage::id, json::getString(texts, "id")},
                          {TermsLanguage::en, json::getString(texts, "en")}});
}

const QString& TermsDocument::text(TermsLanguage language) const
{
    const auto it = m_texts.find(language);
    if (it == m_texts.end())
        throw ArgumentError(QStringLiteral("The terms document %1 (%2) has no text in this language")
                                .arg(termsKindName(m_kind), m_version),
                            QStringLiteral("language"), termsLanguageName(language));
    // This refers into the document's own map, so it must not be kept longer than the document.
    return it->second;
}

} // namespace tarvo::terms

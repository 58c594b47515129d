/*
 * Decides whether a fresh answer about due terms says the same as one already held, so callers can
 * tell a real change from a repeat.
 */
#include "person/tarvo_phase.h"

namespace tarvo::person {

namespace {

bool sameDocument(const terms::TermsDocument& a, const terms::TermsDocument& b)
{
    return a.kind() == b.kind() && a.version() == b.version();
}

} // namespace

bool sameTerms(const TermsDue& a, const TermsDue& b)
{
    if (isCleared(a) && isCleared(b))
        return true;
    const auto first = toAccept(a);
    const auto second = toAccept(b);
    // Null comes back for cleared and for unknown, so cleared against due ends here, and so does
    // unknown against unknown.
    if (!first || !second)
        return false;
    if (first->documents.size() != second->documents.size())
        return false;
    for (qsizetype i = 0; i < first->documents.size(); ++i) {
        if (!sameDocument(first->documents[i], second->documents[i]))
            return false;
    }
    if (first->company.has_value() != second->company.has_value())
        return false;
    return !first->company || first->company->version() == second->company->version();
}

} // namespace tarvo::person

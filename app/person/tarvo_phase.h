#pragma once

#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "terms/terms_document.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace tarvo::person {

// Terms not asked for on this connection and not cleared before.
struct TermsUnknown {};
// Nothing is due.
struct TermsCleared {};
// Documents still to accept, in the head's order, and the company terms for reference when they
// are not themselves due.
struct TermsToAccept {
    QList<terms::TermsDocument> documents;
    std::optional<terms::TermsDocument> company;
};

// What is known of the terms due. A TermsToAccept is held by pointer: each new set of due
// documents is a new object (the terms gate starts afresh for it).
using TermsDue = std::variant<TermsUnknown, TermsCleared, std::shared_ptr<const TermsToAccept>>;

// Whether two answers mean the same: both cleared, or both the same due documents (kind and
// version, in order) with the same version of the reference document. Texts are not compared;
// TermsUnknown is never the same as anything.
bool sameTerms(const TermsDue& a, const TermsDue& b);

inline bool isCleared(const TermsDue& terms)
{
    return std::holds_alternative<TermsCleared>(terms);
}
inline std::shared_ptr<const TermsToAccept> toAccept(const TermsDue& terms)
{
    const auto* due = std::get_if<std::shared_ptr<const TermsToAccept>>(&terms);
    return due ? *due : nullptr;
}

// An enrolled device as it stands now. Every publication is a new object, also when nothing
// changed; `phone` is replaced by a new object whenever the saved state changes.
struct Enrolled {
    std::shared_ptr<const head_link::ShellState> phone;
    std::shared_ptr<head_link::ShellLink> link;
    // The oldest version the head still serves, and the newest it knows; each only when this
    // app is older.
    std::optional<QString> oldest;
    std::optional<QString> latest;
    bool backOffice = false;
    // The services the head offers; none until the head has named them.
    std::optional<QSet<QString>> serves;
    TermsDue terms;
};

// The device belongs to no company.
struct NotEnrolled {};

using TarvoPhase = std::variant<NotEnrolled, std::shared_ptr<const Enrolled>>;

inline std::shared_ptr<const Enrolled> enrolledOf(const TarvoPhase& phase)
{
    const auto* enrolled = std::get_if<std::shared_ptr<const Enrolled>>(&phase);
    return enrolled ? *enrolled : nullptr;
}

} // namespace tarvo::person

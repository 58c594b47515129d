#pragma once

#include "core/clock.h"
#include "pos_till/till_store.h"
#include "terms/terms_document.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::till {

// The terms version a till asks people to accept.
inline const QString kTillTermsVersion = QStringLiteral("draft-1");

// The documents a till shows: the person terms to accept and the company terms for reference.
const terms::TermsDocument& tillPersonTerms();
const terms::TermsDocument& tillCompanyTerms();

// Whether a person must still accept the terms on this till, and the recording of an
// acceptance. Decided on the till's own data: the versions the head lists for the person in the
// branch, and acceptances any till of the branch recorded (they replicate in the kiosk scope).
// Works on the till's store (for its branch), which it keeps a share of.
class TillTerms {
public:
    // Run after each acceptance and not awaited (an enrolled till asks its sync for an attempt).
    using AfterAcceptance = std::function<void()>;

    TillTerms(std::shared_ptr<TillStore> store, AfterAcceptance afterAcceptance = {},
              const Clock* clock = &Clock::system());

    // True when the person has neither an active head record listing the version nor an
    // acceptance of it on a till of the branch.
    bool needs(const QString& personId);
    // Records one acceptance through the replica, then runs the after-acceptance action.
    [[nodiscard]] QCoro::Task<void> accept(QString personId, terms::TermsLanguage language);
    // The person of a cashier; nothing for an unknown cashier or one who is no person.
    std::optional<QString> personOfCashier(const QString& cashierId);

private:
    std::shared_ptr<TillStore> m_store;
    AfterAcceptance m_afterAcceptance;
    const Clock* m_clock;
};

} // namespace tarvo::till

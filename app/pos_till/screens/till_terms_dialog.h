#pragma once

#include "pos_till/till_terms.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tarvo::till {

// The page's introduction when none is given, in the till's language.
QString defaultTillTermsIntro();

// Asks a person to accept the terms before working at the till: true at once for no person or
// one who needs not; otherwise the terms page full-screen over `context`'s window, true once the
// person accepted (the acceptance recorded), false on decline or when the page was closed.
[[nodiscard]] QCoro::Task<bool> askTillTerms(QWidget* context, TillTerms* terms, std::optional<QString> personId,
                                             std::optional<QString> intro = std::nullopt);

} // namespace tarvo::till

#pragma once

#include "back_office/browser_code.h"
#include "ui/app_card.h"

namespace tarvo::back_office {

// The card of one browser sign-in code: the code in large selectable text and, under it, until
// when it works (in local time), worded for the device's own person or for someone else.
class CodeCard : public ui::AppCard {
    Q_OBJECT
public:
    CodeCard(const BrowserCode& code, bool forSomeoneElse, QWidget* parent = nullptr);
};

// The time of day of a moment in local time, as the current language writes times ("15.30",
// "3:30 PM").
QString localTimeOfDay(const QDateTime& moment);

} // namespace tarvo::back_office

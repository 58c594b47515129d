#pragma once

#include "core/texts.h"

namespace tarvo::desktop {

// The texts of the desktop's notifications, Indonesian (the base language) and English side by side.
class DesktopStrings : public TextTable {
public:
    static const DesktopStrings& instance();

private:
    DesktopStrings();
};

} // namespace tarvo::desktop

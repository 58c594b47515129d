#pragma once

#include "core/texts.h"

namespace tarvo::app {

// The texts of the start's own screens: the refused second copy, the start's error screen and
// the person-mode page, in Indonesian and English.
class TarvoAppStrings : public TextTable {
public:
    static const TarvoAppStrings& instance();

private:
    TarvoAppStrings();
};

} // namespace tarvo::app

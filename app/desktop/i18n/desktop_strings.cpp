// The texts of the desktop's notifications, Indonesian (the base language) and English side by side.
#include "desktop/desktop_strings.h"

namespace tarvo::desktop {

DesktopStrings::DesktopStrings()
    : TextTable(QStringLiteral("desktop"), {
        {"notice.open", "Buka", "Open"},
    })
{
}

const DesktopStrings& DesktopStrings::instance()
{
    static const DesktopStrings strings;
    return strings;
}

} // namespace tarvo::desktop

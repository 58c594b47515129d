// On Linux desktops the window manager draws the title bar in the desktop's own theme.
#include "runner/system_title_bar.h"

namespace tarvo::runner {

namespace {
class DesktopTitleBar final : public SystemTitleBar {
public:
    void follow(QWidget*) override {}
};
} // namespace

std::unique_ptr<SystemTitleBar> SystemTitleBar::forThisPlatform()
{
    return std::make_unique<DesktopTitleBar>();
}

} // namespace tarvo::runner

#pragma once

namespace tarvo::ui {

// Registers how assistive technology sees the app's own components (buttons, texts, badges):
// their roles, and a press action for everything pressable. Called by the components themselves.
void installAccessibility();

} // namespace tarvo::ui

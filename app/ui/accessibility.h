#pragma once

#include <QAccessible>

namespace tarvo::ui {

// What assistive technology is told about one of the app's own components. Each component says
// it for itself: its role, the state it adds (checked, busy, selected ...) and, when it can be
// pressed, the press. The component calls installAccessibility() once it is built.
class AccessibleComponent {
public:
    virtual QAccessible::Role accessibleRole() const = 0;
    // Adds this component's own state to what the widget already reports (focus, visibility ...).
    virtual void addAccessibleState(QAccessible::State& state) const { (void)state; }
    // Whether the component offers a press action now, and running it.
    virtual bool offersPress() const { return false; }
    virtual void accessiblePress() {}

protected:
    AccessibleComponent() = default;
    AccessibleComponent(const AccessibleComponent&) = default;
    AccessibleComponent& operator=(const AccessibleComponent&) = default;
    ~AccessibleComponent() = default;
};

// Makes assistive technology ask AccessibleComponent widgets about themselves (once per program).
void installAccessibility();

} // namespace tarvo::ui

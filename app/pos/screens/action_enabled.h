#pragma once

#include <QWidget>

namespace tarvo::pos {

// Enables or disables a button of the design system and keeps it in the Tab order exactly while
// it is enabled (the buttons take their focus policy only when built or relabelled, so a button
// enabled later would otherwise stay out of reach of the keyboard).
inline void setActionEnabled(QWidget* button, bool enabled)
{
    button->setEnabled(enabled);
    button->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
}

} // namespace tarvo::pos

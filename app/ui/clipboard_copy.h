#pragma once

#include <QString>

class QWidget;

namespace tarvo::ui {

// Puts `text` on the clipboard and says so with a short toast over the window of `context`:
// `notice` is the caller's "Copied" in the screen's language.
void copyWithNotice(QWidget* context, const QString& text, const QString& notice);

} // namespace tarvo::ui

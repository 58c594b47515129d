#pragma once

#include <QString>

namespace tarvo {

// The name the program shows for itself (window title, notifications).
QString applicationTitle();

} // namespace tarvo

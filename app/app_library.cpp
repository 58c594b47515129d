// The compiled application library: every package, linked whole into one shared library that
// the host program loads.
#include "app_library.h"

namespace tarvo {

QString applicationTitle()
{
    return QStringLiteral("Tarvo Work");
}

} // namespace tarvo

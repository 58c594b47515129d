#pragma once

#include <QString>

namespace tarvo::app {

// How this start runs; worked out at every start, never stored.
enum class TarvoMode { till, person };

// A till when the program lies beside the head or a till enrolment is stored; person otherwise.
TarvoMode chooseMode(bool besideTheHead, bool enrolled);

// Whether the program file at `path` lies in the head's installation: its folder is "Tarvo Work"
// inside a folder "Tarvo Head" (exact, case-sensitive; "\" and "/" both separate).
bool besideTheHead(const QString& path);

} // namespace tarvo::app

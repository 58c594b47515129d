#pragma once

#include "updates/device_version.h"

#include <QString>

#include <optional>

namespace tarvo::app {

// The version report of a program whose package information gives `versionText`: the version,
// then "+" and the build number when there is one ("1.0.0+4"). An empty build number is left
// out; no version at all gives no report.
std::optional<updates::DeviceVersion> versionReportOf(const QString& versionText);

// This program's version report, from the application's version (which the host sets from the
// build); none when it cannot be read.
std::optional<updates::DeviceVersion> tarvoVersion();

// The version text this build was made with ("0.1.0", or "0.1.0+4" with a build number).
QString builtVersionText();

} // namespace tarvo::app

#pragma once

#include "core/json.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tarvo::updates {

// The version report a device gives of the program it runs.
struct DeviceVersion {
    QString app = QStringLiteral("tarvo");
    QString version;
    std::optional<QString> build; // not written when empty
    QString platform = QStringLiteral("windows");
    QString arch;
    QMap<QString, QString> data; // written only when not empty
    std::optional<QString> wentBackFrom; // the version that failed and was rolled back from

    // The report of this program: app "tarvo", platform "windows", this build's architecture.
    static DeviceVersion running(QString version, std::optional<QString> build = std::nullopt);

    // Keys in the order app, version, build, platform, arch, data, wentBackFrom.
    Json toJson() const;
    // The JSON text of toJson(), the form the till compares and stores.
    QString encode() const;
    bool operator==(const DeviceVersion&) const = default;
};

} // namespace tarvo::updates

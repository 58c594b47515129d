#pragma once

#include "attendance/attendance_ports.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace tarvo::attendance {

// The device's position through Qt Positioning (on Linux the GeoClue service, which asks the user
// for permission itself). A device without a position service, a refused permission, an error or
// no fix within the time limit all answer none.
class DevicePosition final : public PositionSource {
public:
    // How long a reading may take.
    static constexpr std::chrono::milliseconds kFixTimeout{20'000};

    // Makes the platform's position source for one reading (the caller owns it); none when the
    // device has no position service.
    using SourceFactory = std::function<QGeoPositionInfoSource*()>;

    explicit DevicePosition(SourceFactory factory = platformSource, std::chrono::milliseconds timeout = kFixTimeout);

    [[nodiscard]] QCoro::Task<std::optional<PositionFix>> current() override;

    // The platform's default position source, or none.
    static QGeoPositionInfoSource* platformSource();
    // A reading as a fix: micro-degrees and whole metres, halves away from zero; none for a
    // reading without valid coordinates or a horizontal accuracy.
    static std::optional<PositionFix> fixOf(const QGeoPositionInfo& info, bool mocked);

private:
    SourceFactory m_factory;
    std::chrono::milliseconds m_timeout;
};

} // namespace tarvo::attendance

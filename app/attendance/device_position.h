#pragma once

#include "attendance/attendance_ports.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace tarvo::attendance {

// The device's position through Qt Positioning. A device without a position service, a refused
// permission, an error or no fix within the time limit all answer none.
//
// The location permission is the platform's own and is asked where the platform has one, through
// Qt's position plug-in as it opens the source: on Windows the plug-in asks the system for access
// (the system prompts once and remembers the answer; a refusal comes back as an access error); on
// Linux GeoClue's agent asks the user itself, and there is no permission state a program could
// read or ask for. Neither platform's position service marks a simulated position (Windows and
// GeoClue report only where a fix came from), so `mocked` is false on both; the head judges a
// punch's place against the work locations instead.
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

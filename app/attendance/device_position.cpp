/*
 * Reads the device's place once per request and turns it into a PositionFix, or into nothing.
 * DevicePosition holds a source factory and a time limit; each call of current() hands copies of
 * both to the coroutine readOnce, which opens a source of its own, connects to its signals and
 * then waits. A position, an error and the timer all end that wait through the same event in a
 * shared Reading. Whatever position was kept then goes through fixOf, which converts the units and
 * drops readings it can't use.
 */
#include "attendance/device_position.h"

#include "attendance/attendance_log.h"
#include "core/async.h"
#include "core/error.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

#include <memory>

namespace tarvo::attendance {

namespace {

// What one reading ends with: a position, or nothing (an error or the time limit).
struct Reading {
    // Set by whichever comes first, a position, an error or the time limit; setting it lets
    // readOnce go on.
    AsyncEvent done;
    // Filled only by the first position that comes before `done` is set, so an empty value after
    // the wait means there was no reading.
    std::optional<QGeoPositionInfo> info;
};

// The factory is taken by value because a coroutine can outlive its caller's arguments; the copy
// lives in the coroutine's frame.
[[nodiscard]] QCoro::Task<std::optional<PositionFix>> readOnce(DevicePosition::SourceFactory factory,
                                                               std::chrono::milliseconds timeout)
{
    std::unique_ptr<QGeoPositionInfoSource> source;
    try {
        // A factory that throws leaves `source` null, so it ends in the same empty answer as a
        // factory that gives none.
        source.reset(factory());
    } catch (...) {
        qCInfo(lcAttendance) << "No position source:" << errorText(std::current_exception());
    }
    if (!source) {
        qCInfo(lcAttendance) << "The device offers no position service";
        co_return std::nullopt;
    }
    // Shared with the three handlers below, each of which captures a copy of the pointer, so the
    // reading stays valid for as long as a connection exists.
    auto reading = std::make_shared<Reading>();
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(),
                     [reading](const QGeoPositionInfo& info) {
                         // The first result wins: a position that comes after an error or after
                         // the time limit is ignored.
                         if (!reading->done.isSet()) {
                             reading->info = info;
                             reading->done.set();
                         }
                     });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(),
                     [reading](QGeoPositionInfoSource::Error error) {
                         if (error == QGeoPositionInfoSource::AccessError)
                             qCInfo(lcAttendance) << "The location permission is refused";
                         else
                             qCInfo(lcAttendance) << "The position could not be read, error" << int(error);
                         // An error leaves `info` alone, so a position that came before it is
                         // still answered.
                         reading->done.set();
                     });
    // A local of the coroutine, so the timer goes with the frame when the reading ends.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [reading] {
        if (!reading->done.isSet())
            qCInfo(lcAttendance) << "No position within the time limit";
        reading->done.set();
    });
    // Started after the handlers are connected and before the request, so the wait below ends even
    // if the source never reports anything.
    limit.start(timeout);
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // The source gets the same limit in milliseconds, 20000 by default, as an int because that is
    // what Qt's call takes.
    source->requestUpdate(static_cast<int>(timeout.count()));
    co_await reading->done.wait();
    limit.stop();
    if (!reading->info)
        co_return std::nullopt;
    // No position service here marks a simulated position (see DevicePosition).
    co_return DevicePosition::fixOf(*reading->info, false);
}

} // namespace

DevicePosition::DevicePosition(SourceFactory factory, std::chrono::milliseconds timeout)
    : m_factory(std::move(factory)), m_timeout(timeout)
{
}

QCoro::Task<std::optional<PositionFix>> DevicePosition::current()
{
    // Not a coroutine itself: it passes copies of the members on, so the reading under way does
    // not use this object.
    return readOnce(m_factory, m_timeout);
}

QGeoPositionInfoSource* DevicePosition::platformSource()
{
    // Made without a parent, so the unique_ptr in readOnce is its sole owner; Qt gives null where
    // there is no default source.
    return QGeoPositionInfoSource::createDefaultSource(nullptr);
}

std::optional<PositionFix> DevicePosition::fixOf(const QGeoPositionInfo& info, bool mocked)
{
    // The accuracy is an optional attribute in Qt, so its presence is checked before it is read
    // further down.
    if (!info.isValid() || !info.coordinate().isValid()
        || !info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        return std::nullopt;
    // A latitude of -7.2575 degrees becomes -7257500 micro-degrees.
    const auto lat = microDegrees(info.coordinate().latitude());
    const auto lng = microDegrees(info.coordinate().longitude());
    // 12.5 m becomes 13 and 12.4 m becomes 12.
    const auto accuracy = roundedHalfAway(info.attribute(QGeoPositionInfo::HorizontalAccuracy));
    // A value that could not be converted drops the whole reading, so a fix never carries a
    // partial place.
    if (!lat || !lng || !accuracy)
        return std::nullopt;
    return PositionFix{*lat, *lng, *accuracy, mocked};
}

} // namespace tarvo::attendance

#pragma once

#include "core/clock.h"
#include "core/error.h"

#include <QHashFunctions>
#include <QString>

#include <compare>
#include <functional>

namespace tarvo::sync {

// A failure of the hybrid logical clock.
TARVO_DECLARE_ERROR(HlcException, Error)

// A hybrid logical clock timestamp: wall time in milliseconds, a counter for events within
// one millisecond and the id of the device that made it. Stamps are totally ordered by
// millis, then counter, then node (UTF-16 code units).
class Hlc {
public:
    static constexpr int maxCounter = 99999;
    // The text form gives millis 15 digits.
    static constexpr qint64 maxMillis = 999999999999999;

    // Raises ArgumentError for a value the text form cannot hold: millis outside
    // 0..maxMillis, counter outside 0..maxCounter, or an empty node.
    Hlc(qint64 millis, int counter, QString node);

    // The stamp of a text form ("<15 digits>-<5 digits>-<node>"); FormatError
    // "Not an HLC timestamp" (with the text as its source) otherwise.
    static Hlc parse(const QString& text);

    qint64 millis() const { return m_millis; }
    int counter() const { return m_counter; }
    const QString& node() const { return m_node; }

    // Millis padded with "0" to 15 digits, "-", counter padded to 5 digits, "-", node. For
    // ASCII nodes, comparing two text forms as text gives the order of the stamps.
    QString toString() const;

    int compareTo(const Hlc& other) const;
    friend bool operator==(const Hlc& a, const Hlc& b)
    {
        return a.m_millis == b.m_millis && a.m_counter == b.m_counter && a.m_node == b.m_node;
    }
    friend std::strong_ordering operator<=>(const Hlc& a, const Hlc& b) { return a.compareTo(b) <=> 0; }

private:
    qint64 m_millis;
    int m_counter;
    QString m_node;
};

size_t qHash(const Hlc& stamp, size_t seed = 0) noexcept;

// The clock of one replica: stamps local events and takes in stamps from other devices, so
// that its later stamps are above everything it has made or seen. Not thread-safe; it is used
// only inside its replica's one-at-a-time operations.
class HlcClock {
public:
    static constexpr qint64 defaultMaxDriftMs = 300000;

    // `clock` gives the wall time and must outlive this object.
    explicit HlcClock(QString deviceId, const Clock& clock = Clock::system(),
                      qint64 maxDriftMs = defaultMaxDriftMs);

    const QString& deviceId() const { return m_deviceId; }
    qint64 maxDriftMs() const { return m_maxDriftMs; }

    // The newest stamp made or seen, with this clock's own node.
    Hlc last() const { return Hlc(m_lastMillis, m_counter, m_deviceId); }

    // Stamps one local event. When the wall time has not passed the last stamp the counter
    // counts up; a full counter moves the stamp on to the next millisecond instead.
    Hlc tick();

    // Takes in a stamp made elsewhere. Refuses one more than maxDrift ahead of the wall time,
    // and one whose counter is at its limit, with HlcException; a refusal leaves the clock
    // unchanged.
    void receive(const Hlc& remote);

    // Raises the clock to a stamp read from storage; an older stamp changes nothing.
    void seed(const Hlc& stamp);

private:
    void advance(qint64 millis, int counter);

    QString m_deviceId;
    const Clock* m_clock;
    qint64 m_maxDriftMs;
    qint64 m_lastMillis = 0;
    int m_counter = 0;
};

} // namespace tarvo::sync

template <>
struct std::hash<tarvo::sync::Hlc> {
    size_t operator()(const tarvo::sync::Hlc& stamp) const noexcept { return tarvo::sync::qHash(stamp); }
};

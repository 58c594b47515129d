/*
 * Builds, reads and orders hybrid logical clock stamps, and keeps the clock state that hands them
 * out. A replica's clock holds its newest millis and counter; local events and remote stamps both
 * raise that pair, and both go through one shared step that counts up or rolls over to the next
 * millisecond. A stored stamp raises the pair as it stands. The pair never moves down, which is
 * what keeps later stamps above earlier ones even when the wall clock is set back. The text form
 * has fixed widths, so reading it works by position.
 */
#include "sync/data/hlc.h"

#include <QHash>

namespace tarvo::sync {

namespace {

const QString overflowMessage = QStringLiteral("Counter overflow within one millisecond");

// ASCII digits only: parse subtracts '0' from the code unit, which would give nonsense for the
// digits of other scripts.
bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The characters a regular expression's "." does not match.
bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029;
}

// Expects a value that is not negative. Digits are collected lowest first and written back in
// reverse: 42 at width 5 gives three zeros, then "42". The do-while yields one digit for 0, and a
// value wider than `width` is written in full, not cut.
void appendPadded(QString& out, qint64 value, int width)
{
    char16_t digits[20];
    int n = 0;
    do {
        digits[n++] = char16_t('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out.append(QLatin1Char('0'));
    while (n > 0)
        out.append(QChar(digits[--n]));
}

} // namespace

Hlc::Hlc(qint64 millis, int counter, QString node)
    : m_millis(millis), m_counter(counter), m_node(std::move(node))
{
    if (millis < 0 || millis > maxMillis)
        throw ArgumentError(QStringLiteral("Timestamp millis out of range"), QStringLiteral("millis"),
                            QString::number(millis));
    if (counter < 0 || counter > maxCounter)
        throw ArgumentError(QStringLiteral("Timestamp counter out of range"), QStringLiteral("counter"),
                            QString::number(counter));
    if (m_node.isEmpty())
        throw ArgumentError(QStringLiteral("Timestamp node is empty"), QStringLiteral("node"), m_node);
}

Hlc Hlc::parse(const QString& text)
{
    const auto refuse = [&]() -> Hlc { throw FormatError(QStringLiteral("Not an HLC timestamp"), text); };
    // 23 is the shortest valid text: 15 digits, "-", 5 digits, "-" and one node character. The
    // size test comes first, so the fixed positions below can be read. The node may itself contain
    // "-", since everything from index 22 on belongs to it.
    if (text.size() < 23 || text[15] != QLatin1Char('-') || text[21] != QLatin1Char('-'))
        return refuse();
    qint64 millis = 0;
    for (int i = 0; i < 15; ++i) {
        if (!isDigit(text[i]))
            return refuse();
        millis = millis * 10 + (text[i].unicode() - '0');
    }
    int counter = 0;
    for (int i = 16; i < 21; ++i) {
        if (!isDigit(text[i]))
            return refuse();
        counter = counter * 10 + (text[i].unicode() - '0');
    }
    for (qsizetype i = 22; i < text.size(); ++i) {
        if (isLineTerminator(text[i]))
            return refuse();
    }
    // The digit counts bound both numbers by maxMillis and maxCounter and the node has at least
    // one character, so the constructor's range checks pass here.
    return Hlc(millis, counter, text.mid(22));
}

QString Hlc::toString() const
{
    QString out;
    out.reserve(22 + m_node.size());
    appendPadded(out, m_millis, 15);
    out.append(QLatin1Char('-'));
    appendPadded(out, m_counter, 5);
    out.append(QLatin1Char('-'));
    out.append(m_node);
    return out;
}

// Gives exactly -1, 0 or 1. It yields 0 just when all three parts are equal, so the ordering
// operators agree with operator==.
int Hlc::compareTo(const Hlc& other) const
{
    if (m_millis != other.m_millis)
        return m_millis < other.m_millis ? -1 : 1;
    if (m_counter != other.m_counter)
        return m_counter < other.m_counter ? -1 : 1;
    const int byNode = m_node.compare(other.m_node, Qt::CaseSensitive);
    return byNode < 0 ? -1 : (byNode > 0 ? 1 : 0);
}

size_t qHash(const Hlc& stamp, size_t seed) noexcept
{
    return qHashMulti(seed, stamp.millis(), stamp.counter(), stamp.node());
}

HlcClock::HlcClock(QString deviceId, const Clock& clock, qint64 maxDriftMs)
    : m_deviceId(std::move(deviceId)), m_clock(&clock), m_maxDriftMs(maxDriftMs)
{
    if (m_deviceId.isEmpty())
        throw ArgumentError(QStringLiteral("Device id is empty"), QStringLiteral("deviceId"), m_deviceId);
}

// One event after (millis, counter): the next counter, or the next millisecond when the
// counter is full. Stamps stay valid and ordered; only the last millisecond the text form
// holds can run out.
void HlcClock::advance(qint64 millis, int counter)
{
    // With the counter at 7 the next stamp has 8; at 99999 it is counter 0 of the following
    // millisecond. The throw comes before either field is written, so a failed call leaves the
    // clock as it was.
    if (counter < Hlc::maxCounter) {
        m_lastMillis = millis;
        m_counter = counter + 1;
        return;
    }
    if (millis >= Hlc::maxMillis)
        throw HlcException(overflowMessage);
    m_lastMillis = millis + 1;
    m_counter = 0;
}

Hlc HlcClock::tick()
{
    const qint64 now = m_clock->nowMs();
    // Only a strictly later wall time restarts the counter. With the last stamp at 1000/4, a wall
    // time of 1000 or 990 both give 1000/5, while 1001 gives 1001/0.
    if (m_lastMillis < now) {
        m_lastMillis = now;
        m_counter = 0;
    } else {
        advance(m_lastMillis, m_counter);
    }
    return last();
}

void HlcClock::receive(const Hlc& remote)
{
    // The wall time is read once, so the drift check and the maximum below use the same value.
    // With a drift limit of 300000 a stamp exactly that far ahead is accepted and one millisecond
    // more is refused.
    const qint64 now = m_clock->nowMs();
    const qint64 ahead = remote.millis() - now;
    if (ahead > m_maxDriftMs)
        throw HlcException(QStringLiteral("Timestamp from %1 is %2 ms ahead of this clock")
                               .arg(remote.node())
                               .arg(ahead));
    // A stamp with a full counter could only be followed within its millisecond by moving on
    // to the next one: a peer could push every clock ahead that way, so it is refused.
    if (remote.counter() >= Hlc::maxCounter)
        throw HlcException(QStringLiteral("Timestamp from %1 has its counter at the limit").arg(remote.node()));
    // The counter must come from whichever side holds the maximum, or the next stamp could fall
    // below one already seen. With the last stamp at 1000/3, a remote 1000/7 and a wall time of
    // 990, the clock goes to 1000/8. If the wall time alone is highest, no stamp exists in that
    // millisecond yet and the counter starts at 0.
    const qint64 m = std::max({m_lastMillis, remote.millis(), now});
    int counter = 0;
    bool counted = true;
    if (m == m_lastMillis && m == remote.millis())
        counter = std::max(m_counter, remote.counter());
    else if (m == m_lastMillis)
        counter = m_counter;
    else if (m == remote.millis())
        counter = remote.counter();
    else
        counted = false;
    if (!counted) {
        m_lastMillis = m;
        m_counter = 0;
        return;
    }
    advance(m, counter);
}

// Sets the clock to the stamp itself without counting up, so the next tick lands above it. Seed
// before the first tick: otherwise a wall time behind the stored stamps would produce new stamps
// below them.
void HlcClock::seed(const Hlc& stamp)
{
    if (stamp.millis() > m_lastMillis || (stamp.millis() == m_lastMillis && stamp.counter() > m_counter)) {
        m_lastMillis = stamp.millis();
        m_counter = stamp.counter();
    }
}

} // namespace tarvo::sync

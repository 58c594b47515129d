/*
 * Turns the head addresses stored at enrolment into candidates, one for each text and in the
 * stored order, without asking the network. A port that cannot be read costs only the port: the
 * host is kept with the default one.
 */
#include "head_link/head_locator.h"

namespace tarvo::head_link {

namespace {

// Values such as 70000 fit the 32-bit parse, so they are refused before the narrowing, which would
// wrap that one to 4464.
std::optional<quint16> portOf(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

QCoro::Task<void> HeadLocator::stop()
{
    co_return;
}

EnrolledHosts::EnrolledHosts(QStringList hosts, quint16 defaultPort)
    : m_hosts(std::move(hosts)), m_defaultPort(defaultPort)
{
}

Candidate EnrolledHosts::candidateOf(const QString& host, quint16 defaultPort)
{
    // For "[fe80::1]:8000" the bracket closes at index 8, giving host "fe80::1" and port 8000.
    // Without a closing bracket the text falls through to the colon rules below.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'), 1);
        if (close > 0) {
            const QString rest = host.mid(close + 1);
            quint16 port = defaultPort;
            if (rest.startsWith(QLatin1Char(':')))
                port = portOf(rest.mid(1)).value_or(defaultPort);
            return Candidate{host.mid(1, close - 1), port};
        }
    }
    if (host.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        return Candidate{host.left(colon), portOf(host.mid(colon + 1)).value_or(defaultPort)};
    }
    return Candidate{host, defaultPort};
}

QCoro::Task<QList<Candidate>> EnrolledHosts::find()
{
    QList<Candidate> candidates;
    for (const QString& host : m_hosts)
        candidates.append(candidateOf(host, m_defaultPort));
    co_return candidates;
}

} // namespace tarvo::head_link

/*
 * Collects heads announced over multicast DNS. The browser's signals keep m_candidates current
 * between searches, and find() merely starts the browser when needed and returns a snapshot of
 * that list, so it does not wait for answers.
 */
#include "head_link/mdns_head_locator.h"

namespace tarvo::head_link {

MdnsHeadLocator::MdnsHeadLocator(quint16 port, QObject* parent) : QObject(parent), m_port(port) {}

MdnsHeadLocator::~MdnsHeadLocator() = default;

// A colon marks an IPv6 address. An IPv6 address followed by an IPv4 one gives the second; two
// IPv6 addresses give the first.
std::optional<Candidate> MdnsHeadLocator::candidateOf(const QStringList& addresses, quint16 port)
{
    if (addresses.isEmpty())
        return std::nullopt;
    for (const QString& address : addresses) {
        if (!address.contains(QLatin1Char(':')))
            return Candidate{address, port};
    }
    return Candidate{addresses.first(), port};
}

void MdnsHeadLocator::start()
{
    auto browser = std::make_unique<DnsSdBrowser>(kServiceType, m_port);
    DnsSdBrowser* raw = browser.get();
    // Each found name must be resolved before it has an address. The captured pointer is the
    // sender itself, so it is valid whenever the signal fires.
    connect(raw, &DnsSdBrowser::found, this, [raw](const QString& instance) { raw->resolve(instance); });
    connect(raw, &DnsSdBrowser::resolved, this, &MdnsHeadLocator::onResolved);
    connect(raw, &DnsSdBrowser::lost, this, &MdnsHeadLocator::onLost);
    // Signals are connected before this call so that no early result is missed. On failure
    // m_browser stays null, and the next find() tries again.
    if (!raw->start())
        return; // nothing to release: the browser holds no socket
    m_browser = std::move(browser);
}

QCoro::Task<QList<Candidate>> MdnsHeadLocator::find()
{
    if (!m_browser)
        start();
    QList<Candidate> candidates;
    for (const auto& entry : std::as_const(m_candidates))
        candidates.append(entry.second);
    co_return candidates;
}

QCoro::Task<void> MdnsHeadLocator::stop()
{
    // Moving the browser out leaves m_browser null, so a later find() creates a new one.
    if (auto browser = std::move(m_browser))
        browser->stop();
    co_return;
}

void MdnsHeadLocator::onResolved(const QString& instance, const QStringList& addresses, quint16 port)
{
    const std::optional<Candidate> candidate = candidateOf(addresses, port);
    if (!candidate)
        return;
    // A service resolved again is updated in place, which keeps its position in the order of
    // trying.
    for (auto& entry : m_candidates) {
        if (entry.first == instance) {
            entry.second = *candidate;
            return;
        }
    }
    m_candidates.append({instance, *candidate});
}

void MdnsHeadLocator::onLost(const QString& instance)
{
    m_candidates.removeIf([&](const auto& entry) { return entry.first == instance; });
}

} // namespace tarvo::head_link

#include "moc_mdns_head_locator.cpp"

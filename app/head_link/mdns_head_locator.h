#pragma once

#include "head_link/dns_sd.h"
#include "head_link/head_locator.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace tarvo::head_link {

// Heads that announce themselves on the local network with multicast DNS service discovery.
// The first find() starts browsing and answers what is known then (usually nothing); later finds
// see what was resolved in between. Failures never reach the caller: a browser that cannot start
// gives no candidates. Candidates from the network are unverified: the session's certificate
// check decides whether one is this device's head.
class MdnsHeadLocator final : public QObject, public HeadLocator {
    Q_OBJECT
public:
    static inline const QString kServiceType = QStringLiteral("_tarvo-head._tcp");

    // `port` is the multicast DNS port (tests may use another).
    explicit MdnsHeadLocator(quint16 port = DnsSdBrowser::kPort, QObject* parent = nullptr);
    ~MdnsHeadLocator() override;

    [[nodiscard]] QCoro::Task<QList<Candidate>> find() override;
    [[nodiscard]] QCoro::Task<void> stop() override;

    bool isBrowsing() const { return m_browser != nullptr; }

    // The candidate of a resolved service: its first IPv4 address, else its first address, with
    // its port; none without addresses.
    static std::optional<Candidate> candidateOf(const QStringList& addresses, quint16 port);

private:
    void start();
    void onResolved(const QString& instance, const QStringList& addresses, quint16 port);
    void onLost(const QString& instance);

    quint16 m_port;
    QList<std::pair<QString, Candidate>> m_candidates; // by service name, in the order first resolved
    std::unique_ptr<DnsSdBrowser> m_browser;
};

} // namespace tarvo::head_link

#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvo::head_link {

// Where a head might listen: a host name or IP address (no brackets) and a port.
struct Candidate {
    QString host;
    quint16 port = 0;
    bool operator==(const Candidate&) const = default;
};

// Something that suggests where the head might be.
class HeadLocator {
public:
    virtual ~HeadLocator() = default;
    // The candidates known now.
    [[nodiscard]] virtual QCoro::Task<QList<Candidate>> find() = 0;
    // Releases what the locator holds; a later find() starts afresh.
    [[nodiscard]] virtual QCoro::Task<void> stop();
};

// The head addresses stored in the enrolment.
class EnrolledHosts final : public HeadLocator {
public:
    static constexpr quint16 kDefaultPort = 7474;

    explicit EnrolledHosts(QStringList hosts, quint16 defaultPort = kDefaultPort);

    // "[v6]:port", "[v6]", "host:port" and "host"; a port that does not read gives the default,
    // and a text with several ":" (a bare IPv6 address) is a host on the default port.
    static Candidate candidateOf(const QString& host, quint16 defaultPort = kDefaultPort);

    [[nodiscard]] QCoro::Task<QList<Candidate>> find() override;

private:
    QStringList m_hosts;
    quint16 m_defaultPort;
};

} // namespace tarvo::head_link

/*
 * Enrols this device with a head from a code and converts the result to and from JSON for keeping.
 * enrolWithHead parses the code and tries its addresses in order; the first that connects is
 * handed to enrolOver, which runs the exchange, checks the certificate and builds the
 * DeviceEnrolment. Only a failed connection leads on to the next address; a failure in the
 * exchange ends the enrolment. A DeviceEnrolment is changed through its with... methods, which
 * return altered copies.
 */
#include "head_link/device_enrolment.h"

#include "head_link/link_log.h"

#include "core/base64.h"
#include "core/error.h"


namespace tarvo::head_link {

using sync::DeviceRole;

namespace {

constexpr qint64 kDefaultServicePort = sync::EnrolmentQr::defaultServicePort;

// The host kept for one address of a code: the bare host with the default service port,
// otherwise host:port (IPv6 hosts in brackets).
QString keptHost(const QString& host, qint64 servicePort)
{
    if (servicePort == kDefaultServicePort)
        return host;
    // A colon inside the host marks IPv6. Without brackets its last group could not be told from
    // the port: "::1" is kept as "[::1]:" and the port.
    if (host.contains(QLatin1Char(':')))
        return QLatin1Char('[') + host + QStringLiteral("]:") + QString::number(servicePort);
    return host + QLatin1Char(':') + QString::number(servicePort);
}

// The certificate names what the role needs: staff and heads a branch, owners none, members a person.
bool certificateFits(const sync::DeviceCertificate& certificate, DeviceRole role)
{
    // The role must match exactly, so an otherwise complete certificate for another role does not
    // fit.
    if (certificate.role != role)
        return false;
    switch (role) {
    case DeviceRole::Staff:
    case DeviceRole::Head:
        return certificate.branch.has_value();
    case DeviceRole::Owner:
        return !certificate.branch.has_value();
    case DeviceRole::Member:
        return certificate.person.has_value();
    case DeviceRole::Admin:
        return true;
    }
    // Reached only by a value outside the listed roles, which then counts as not fitting.
    return false;
}

} // namespace

// The first certificate of the chain is the device's own, so the chain's order must be preserved
// wherever it is copied or stored.
const sync::DeviceCertificate& DeviceEnrolment::certificate() const
{
    if (chain.isEmpty())
        throw StateError(QStringLiteral("An enrolment without a certificate"));
    return chain.first();
}

// Empty for a certificate without a branch, such as an owner's. An empty chain throws, as in
// certificate().
std::optional<QString> DeviceEnrolment::branchId() const
{
    return certificate().branch;
}

// Copies everything and replaces one field. The object it is called on stays as it was, so others
// holding it are not affected; the three methods below work the same way.
DeviceEnrolment DeviceEnrolment::withSecret(sync::CompanySecret newSecret) const
{
    DeviceEnrolment copy = *this;
    copy.secret = std::move(newSecret);
    return copy;
}

DeviceEnrolment DeviceEnrolment::withHosts(QStringList newHosts) const
{
    DeviceEnrolment copy = *this;
    copy.hosts = std::move(newHosts);
    return copy;
}

DeviceEnrolment DeviceEnrolment::withRelay(std::optional<QUrl> newRelay) const
{
    DeviceEnrolment copy = *this;
    copy.relay = std::move(newRelay);
    return copy;
}

DeviceEnrolment DeviceEnrolment::withApproval(std::optional<sync::ApprovalCertificate> newApproval) const
{
    DeviceEnrolment copy = *this;
    copy.approval = std::move(newApproval);
    return copy;
}

// Writes what fromJson reads, so a key changed here must be changed there too. Optional values are
// left out when unset, not written as null.
Json DeviceEnrolment::toJson() const
{
    Json j = Json::object();
    Json certificates = Json::array();
    for (const sync::DeviceCertificate& c : chain)
        certificates.push_back(c.toJson());
    j["chain"] = std::move(certificates);
    j["company"] = anchor.company;
    j["root"] = base64::encodeUrl(anchor.rootKey);
    j["secret"] = base64::encodeUrl(secret.secret());
    // Generation 0 is not written, and fromJson takes a missing key as 0, so the value survives
    // the round trip.
    if (secret.generation() > 0)
        j["secretGen"] = secret.generation();
    Json hostList = Json::array();
    for (const QString& host : hosts)
        hostList.push_back(host);
    j["hosts"] = std::move(hostList);
    // Fully encoded, so that the strict parsing in fromJson accepts the text again.
    if (relay)
        j["relay"] = relay->toString(QUrl::FullyEncoded);
    if (approval)
        j["approval"] = approval->toJson();
    if (companyName)
        j["company_name"] = *companyName;
    if (branchName)
        j["branch_name"] = *branchName;
    return j;
}

DeviceEnrolment DeviceEnrolment::fromJson(const Json& json)
{
    json::asObject(json, "enrolment");
    sync::CertificateChain chain;
    for (const Json& certificate : json::getArray(json, "chain"))
        chain.append(sync::DeviceCertificate::fromJson(json::asObject(certificate, "certificate")));
    const QString company = json::getString(json, "company");
    const QByteArray root = base64::decodeUrl(json::getString(json, "root"));
    const QByteArray secretBytes = base64::decodeUrl(json::getString(json, "secret"));
    // Checked here so that a damaged entry is reported as a format error naming the field, before
    // a CompanySecret is built from it.
    if (secretBytes.size() != sync::CompanySecret::kLength)
        throw FormatError(QStringLiteral("A company secret is 32 bytes"), QStringLiteral("secret"));
    const qint64 generation = json::optInt(json, "secretGen").value_or(0);
    if (generation < 0)
        throw FormatError(QStringLiteral("A secret generation is not negative"), QString::number(generation));

    QStringList hosts;
    for (const Json& host : json::getArray(json, "hosts"))
        hosts.append(json::asString(host, "host"));

    std::optional<QUrl> relay;
    // A relay of another type is treated as absent, but a text that is not a valid URL fails the
    // whole read.
    if (const auto it = json.find("relay"); it != json.end() && it->is_string()) {
        const QString text = json::asString(*it);
        QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            throw FormatError(QStringLiteral("The relay is not a URI"), text);
        relay = url;
    }

    std::optional<sync::ApprovalCertificate> approval;
    // Anything but a map counts as no approval; a map is handed on to be read in full.
    if (const auto it = json.find("approval"); it != json.end() && it->is_object())
        approval = sync::ApprovalCertificate::fromJson(*it);

    // The values are matched to the fields by position, here and in enrolOver, so both lists must
    // follow the order in which the struct declares its fields.
    return DeviceEnrolment{std::move(chain),
                           sync::TrustAnchor{company, root},
                           sync::CompanySecret(secretBytes, generation),
                           std::move(hosts),
                           std::move(relay),
                           std::move(approval),
                           json::optString(json, "company_name"),
                           json::optString(json, "branch_name")};
}

// Each call builds a new directory from the anchor and this chain, so what is added to one does
// not appear in another.
std::shared_ptr<sync::CertificateDirectory> DeviceEnrolment::directory(std::shared_ptr<const sync::RevocationSource> revoked) const
{
    auto result = std::make_shared<sync::CertificateDirectory>(anchor, std::move(revoked));
    result->add(chain);
    return result;
}

std::pair<QString, quint16> splitAddress(const QString& address)
{
    // The last colon is the separator, because an IPv6 host has colons of its own: "[::1]:80"
    // splits into "[::1]" and 80.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon < 0 ? 0 : address.mid(colon + 1).toUInt(&ok);
    // An empty or non-numeric port leaves ok false. The upper bound matters because the cast to
    // quint16 below would wrap 65536 to 0.
    if (colon < 0 || !ok || port > 65535)
        throw FormatError(QStringLiteral("Not host:port"), address);
    QString host = address.left(colon);
    // The brackets belong to the written form only; keptHost puts them back where they are needed.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return {host, quint16(port)};
}

// The parameters are taken by value because a coroutine outlives the call expression: a reference
// to a caller's temporary could dangle after the first suspension.
QCoro::Task<DeviceEnrolment> enrolWithHead(QString code, std::shared_ptr<sync::DeviceSigner> signer, DeviceRole role,
                                           std::optional<QByteArray> approvalKey, QString label, EnrolTimings timings)
{
    // Blanks and line ends around a pasted code are removed before parsing.
    const sync::EnrolmentQr qr = sync::EnrolmentQr::parse(code.trimmed());
    // Every address is read before any connection, so a malformed one fails at once.
    std::vector<std::pair<QString, quint16>> addresses;
    for (const QString& address : qr.addrs())
        addresses.push_back(splitAddress(address));

    std::optional<sync::SocketError> lastError;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Declared outside the try block, so that the block covers the connection alone and socket
        // errors from the exchange are not taken for a failed connection.
        std::shared_ptr<sync::SocketFrameChannel> opened;
        try {
            auto connecting = sync::SocketFrameChannel::connect(addresses[i].first, addresses[i].second, timings.connect);
            opened = co_await std::move(connecting);
        } catch (const sync::SocketError& e) {
            qCDebug(lcLink).noquote() << "Enrolment: no connection to" << addresses[i].first << addresses[i].second
                                      << e.toString();
            lastError = e;
            // The error is remembered and the next address gets its turn. If all fail, the last
            // one's error is thrown after the loop.
            continue;
        }
        // Runs outside the try block: an exception from here goes straight to the caller and no
        // further address is tried.
        auto enrolling = enrolOver(std::shared_ptr<sync::FrameChannel>(std::move(opened)), qr, signer, label, role,
                                   approvalKey, timings.exchange);
        // The relay tokens the head hands out on this path are not kept.
        std::pair<DeviceEnrolment, std::vector<sync::RelayToken>> enrolled = co_await std::move(enrolling);
        qCInfo(lcLink).noquote() << "Enrolled with the head of company" << enrolled.first.anchor.company << "as"
                                 << sync::deviceRoleName(role);
        co_return std::move(enrolled.first);
    }
    if (lastError) {
        qCWarning(lcLink).noquote() << "Enrolment found no head:" << lastError->toString();
        throw *lastError;
    }
    // Reached only when the list was empty, since each failed connection sets lastError.
    throw sync::SocketError(QStringLiteral("The code names no address"));
}

QCoro::Task<std::pair<DeviceEnrolment, std::vector<sync::RelayToken>>> enrolOver(
    std::shared_ptr<sync::FrameChannel> channel, sync::EnrolmentQr code, std::shared_ptr<sync::DeviceSigner> signer,
    QString label, DeviceRole role, std::optional<QByteArray> approvalKey, sync::EnrolmentTimings timings)
{
    // Worked out before the exchange, so that a malformed address fails before anything is sent.
    // The port written in each address serves enrolment only; the kept host carries the code's
    // service port instead.
    QStringList hosts;
    for (const QString& address : code.addrs())
        hosts.append(keptHost(splitAddress(address).first, code.sp()));

    auto enrolling = sync::enrolDevice(channel, std::move(approvalKey), signer, std::move(label), code,
                                       timings);
    // Suspends until the exchange is over; its exceptions pass through to the caller.
    sync::Enrolment enrolment = co_await std::move(enrolling);

    const sync::DeviceCertificate& mine = enrolment.chain.first();
    // Can be checked only now, because the role is known from the certificate the head has issued.
    // The message names the role the code really gave, and nothing is returned to be stored.
    if (!certificateFits(mine, role))
        throw sync::EnrolmentRejected(QStringLiteral("The code enrols a ") + sync::deviceRoleName(mine.role));

    // Without names from the head both name fields stay unset. The branch name may also be missing
    // by itself, as it is optional already.
    DeviceEnrolment result{enrolment.chain,
                           enrolment.anchor,
                           enrolment.secret,
                           std::move(hosts),
                           enrolment.relay,
                           enrolment.approval,
                           enrolment.names ? std::optional<QString>(enrolment.names->company) : std::nullopt,
                           enrolment.names ? enrolment.names->branch : std::nullopt};
    // The tokens are returned beside the enrolment, not inside it, so the caller decides whether
    // to keep them; enrolWithHead lets them go.
    co_return std::pair<DeviceEnrolment, std::vector<sync::RelayToken>>(std::move(result), std::move(enrolment.tokens));
}

} // namespace tarvo::head_link

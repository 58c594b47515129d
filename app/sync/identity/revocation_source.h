#pragma once

#include <QSet>
#include <QString>

namespace tarvo::sync {

// Where the devices that are no longer trusted are learnt, asked at the moment a certificate is
// checked. The replica's revocations are one (RevocationLedger); a set held in memory is another.
class RevocationSource {
public:
    virtual ~RevocationSource() = default;
    virtual QSet<QString> revokedDevices() const = 0;
};

// A set of revoked device ids held in memory, replaced whole by its owner.
class RevokedDeviceSet final : public RevocationSource {
public:
    explicit RevokedDeviceSet(QSet<QString> devices = {}) : m_devices(std::move(devices)) {}

    void replace(QSet<QString> devices) { m_devices = std::move(devices); }
    QSet<QString> revokedDevices() const override { return m_devices; }

private:
    QSet<QString> m_devices;
};

} // namespace tarvo::sync

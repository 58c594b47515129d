#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace tarvo::sync {

// Argon2id (RFC 9106, version 19) of a password and salt, with an optional secret key and
// associated data. Pure CPU work that takes noticeable time at real costs: run it on a worker.
// ArgumentError for costs Argon2 does not allow.
QByteArray argon2id(const QByteArray& password, const QByteArray& salt, int memoryKib, int passes, int parallelism,
                    int length, const QByteArray& secret = {}, const QByteArray& associatedData = {});

// The one encoder of cashier and kiosk PINs: a self-describing Argon2id text
// "$argon2id$v=19$m=12288,t=3,p=1$<salt>$<hash>" (standard Base64 without padding), and the
// check of a PIN against such a text. Both run Argon2id on a worker thread, so the screen
// does not freeze while they work.
class PinHasher {
public:
    static constexpr int memoryKib = 12288;
    static constexpr int passes = 3;
    static constexpr int saltLength = 16;
    static constexpr int hashLength = 32;

    // Gives one byte (0 to 255) per call; the system's secure random source by default.
    using RandomSource = std::function<quint8()>;

    [[nodiscard]] QCoro::Task<QString> hash(QString pin, RandomSource random = {}) const;
    // False for a wrong PIN and for any stored text that is not an Argon2id hash this hasher
    // accepts; never throws for a malformed stored text.
    [[nodiscard]] QCoro::Task<bool> verify(QString pin, QString stored) const;
};

} // namespace tarvo::sync

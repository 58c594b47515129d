/*
 * Turns a PIN into a self-describing Argon2id text and checks a PIN against such a text. Hashing
 * draws a new salt, while checking takes the salt and costs out of the stored text; both then go
 * through onWorker() to argon2id() on a pool thread and resume to encode or compare the digest. A
 * stored text has to pass the parser's limits before any hashing starts.
 */
#include "sync/crypto/pin_hasher.h"

#include "core/base64.h"
#include "core/error.h"
#include "core/random.h"
#include "sync/crypto/crypto_util.h"

#include <QCoroFuture>
#include <QFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <botan/argon2.h>

#include <optional>

namespace tarvo::sync {

namespace {

// Bounds on what a stored text may ask for: at most 64 MiB and ten passes, so a damaged text
// cannot make verify() run with arbitrary costs. The lower bounds agree with those argon2id()
// enforces for one lane, so a parsed text does not make it throw.
constexpr int minMemoryKib = 8;
constexpr int maxMemoryKib = 65536;
constexpr int minPasses = 1;
constexpr int maxPasses = 10;
constexpr int minSaltLength = 8;
constexpr std::uint8_t argon2idMode = 2;

struct StoredHash {
    int memoryKib;
    int passes;
    QByteArray salt;
    QByteArray hash;
};

// A decimal integer: an optional sign and at least one ASCII digit, nothing else.
std::optional<qint64> decimal(QStringView text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')))
        i = 1;
    // At most twelve digits keep the value under 10^12, so the loop cannot overflow a qint64. An
    // empty text or a lone sign also ends here, which is why text[0] exists at the return.
    if (i == text.size() || text.size() - i > 12)
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return text[0] == QLatin1Char('-') ? -value : value;
}

std::optional<QByteArray> decodeUnpadded(QString text)
{
    // The stored form drops the padding that the decoder demands, so it is put back: 16 salt bytes
    // are 22 characters and get two signs, 32 hash bytes are 43 and get one.
    while (text.size() % 4 != 0)
        text.append(QLatin1Char('='));
    try {
        return base64::decode(text, base64::Alphabet::Standard, base64::Padding::Required);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

std::optional<StoredHash> parseStored(const QString& stored)
{
    // The text starts with the separator, so the first part is empty and a full text gives six:
    // empty, algorithm, version, costs, salt, hash.
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != QStringLiteral("argon2id")
        || parts[2] != QStringLiteral("v=19"))
        return std::nullopt;
    std::optional<qint64> m, t, p;
    // The costs may stand in any order. Unknown names are passed over, and a repeated name keeps
    // its last value, even when that one failed to parse.
    for (const QString& item : parts[3].split(QLatin1Char(','))) {
        const qsizetype first = item.indexOf(QLatin1Char('='));
        if (first < 0)
            continue;
        const QStringView name = QStringView(item).left(first);
        const std::optional<qint64> value = decimal(QStringView(item).mid(item.lastIndexOf(QLatin1Char('=')) + 1));
        if (name == u"m")
            m = value;
        else if (name == u"t")
            t = value;
        else if (name == u"p")
            p = value;
    }
    // An empty p also differs from 1, so a missing lane count is refused here as well. The range
    // checks come before the narrowing to int below, which therefore loses nothing.
    if (!m || !t || p != 1 || *m < minMemoryKib || *m > maxMemoryKib || *t < minPasses || *t > maxPasses)
        return std::nullopt;
    auto salt = decodeUnpadded(parts[4]);
    auto hash = decodeUnpadded(parts[5]);
    if (!salt || !hash || salt->size() < minSaltLength || hash->isEmpty())
        return std::nullopt;
    return StoredHash{int(*m), int(*t), std::move(*salt), std::move(*hash)};
}


// One lane is fixed here, matching the p=1 that hash() writes and parseStored() insists on.
QByteArray pinHash(const QByteArray& pin, const QByteArray& salt, int memoryKib, int passes)
{
    return argon2id(pin, salt, memoryKib, passes, 1, PinHasher::hashLength);
}

// Runs the hash on a worker thread and waits for it without blocking the event loop.
QCoro::Task<QByteArray> onWorker(QByteArray pin, QByteArray salt, int memoryKib, int passes)
{
    // run() copies its arguments for the worker, so the hash does not depend on this coroutine's
    // own variables. After the await the future is finished and result() does not block.
    QFuture<QByteArray> future = QtConcurrent::run(pinHash, pin, salt, memoryKib, passes);
    co_await future;
    co_return future.result();
}

} // namespace

QByteArray argon2id(const QByteArray& password, const QByteArray& salt, int memoryKib, int passes, int parallelism,
                    int length, const QByteArray& secret, const QByteArray& associatedData)
{
    // The memory floor grows with the lanes, 8 KiB for each: four lanes need at least m=32.
    if (length < 4 || memoryKib < 8 * parallelism || passes < 1 || parallelism < 1 || parallelism > 255
        || salt.size() < 8)
        throw ArgumentError(QStringLiteral("Argon2 costs out of range"), QStringLiteral("costs"),
                            QStringLiteral("m=%1,t=%2,p=%3,len=%4,salt=%5")
                                .arg(memoryKib).arg(passes).arg(parallelism).arg(length).arg(salt.size()));
    QByteArray out(length, '\0');
    Botan::argon2(reinterpret_cast<uint8_t*>(out.data()), std::size_t(out.size()), password.constData(),
                  std::size_t(password.size()), reinterpret_cast<const uint8_t*>(salt.constData()),
                  std::size_t(salt.size()), reinterpret_cast<const uint8_t*>(secret.constData()),
                  std::size_t(secret.size()), reinterpret_cast<const uint8_t*>(associatedData.constData()),
                  std::size_t(associatedData.size()), argon2idMode, std::size_t(parallelism),
                  std::size_t(memoryKib), std::size_t(passes));
    return out;
}

QCoro::Task<QString> PinHasher::hash(QString pin, RandomSource random) const
{
    QByteArray salt;
    // A supplied source is called once per salt byte, in order, so the same bytes and PIN give the
    // same text again.
    if (random) {
        salt.resize(saltLength);
        for (int i = 0; i < saltLength; ++i)
            salt[i] = char(random());
    } else {
        salt = secureRandomBytes(saltLength);
    }
    // Awaited as a named task: g++ 12 may destroy a temporary co_await operand twice.
    QCoro::Task<QByteArray> working = onWorker(pin.toUtf8(), salt, memoryKib, passes);
    const QByteArray digest = co_await std::move(working);
    co_return QStringLiteral("$argon2id$v=19$m=%1,t=%2,p=1$").arg(memoryKib).arg(passes)
        + base64::encode(salt, base64::Alphabet::Standard, false) + QLatin1Char('$')
        + base64::encode(digest, base64::Alphabet::Standard, false);
}

QCoro::Task<bool> PinHasher::verify(QString pin, QString stored) const
{
    const std::optional<StoredHash> parsed = parseStored(stored);
    // The output length goes into Argon2's own computation, so a hash of another length is turned
    // down before any work is spent on it.
    if (!parsed || parsed->hash.size() != hashLength)
        co_return false;
    // Costs and salt come from the stored text rather than the class constants, so older texts
    // still verify after the constants change, as long as they lie within the parser's limits.
    QCoro::Task<QByteArray> working = onWorker(pin.toUtf8(), parsed->salt, parsed->memoryKib, parsed->passes);
    const QByteArray digest = co_await std::move(working);
    co_return constantTimeEqual(digest, parsed->hash);
}

} // namespace tarvo::sync

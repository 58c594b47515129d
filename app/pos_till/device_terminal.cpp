#include "pos_till/device_terminal.h"

#include "core/random.h"

#include <QStringList>

#include <limits>

namespace tarvo::till {

namespace {

// Six digits: with three, two tills of one company would too often draw the same id, and with
// it the same device id, which breaks the order of their change batches.
constexpr int kIdDigits = 6;

quint32 secureBelow(quint32 bound)
{
    // Rejection sampling keeps every value equally likely.
    const quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % bound;
    for (;;) {
        const QByteArray bytes = secureRandomBytes(4);
        quint32 value = 0;
        for (char b : bytes)
            value = (value << 8) | quint8(b);
        if (value < limit)
            return value % bound;
    }
}

} // namespace

DeviceTerminal DeviceTerminal::generate(const RandomSource& random, const QString& word)
{
    QString id = QStringLiteral("pos-");
    for (int i = 0; i < kIdDigits; ++i)
        id += QString::number(random(16), 16);
    const QString n = QString::number(random(900) + 100);
    return DeviceTerminal{id, QStringLiteral("TRM-") + n, word + QLatin1Char(' ') + n};
}

DeviceTerminal DeviceTerminal::generate(const QString& word)
{
    return generate(secureBelow, word);
}

DeviceTerminal DeviceTerminal::loadOrCreate(QSettings& preferences, const QString& word)
{
    const QStringList stored = preferences.value(preferencesKey).toStringList();
    if (stored.size() == 3)
        return DeviceTerminal{stored[0], stored[1], stored[2]};
    const DeviceTerminal made = generate(word);
    preferences.setValue(preferencesKey, QStringList{made.id, made.code, made.name});
    preferences.sync();
    return made;
}

} // namespace tarvo::till

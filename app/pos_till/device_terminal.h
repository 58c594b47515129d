#pragma once

#include <QSettings>
#include <QString>

#include <functional>

namespace tarvo::till {

// The till's identity as a terminal: not secret, kept in the preferences. Its id is also the
// till's device id.
struct DeviceTerminal {
    static inline const QString preferencesKey = QStringLiteral("pos.device_terminal");

    QString id;   // "pos-" and six lower-case hexadecimal digits
    QString code; // "TRM-" and a number from 100 to 999
    QString name; // the word, a blank and the code's number

    // Gives an integer from 0 to bound - 1; the secure random source by default.
    using RandomSource = std::function<quint32(quint32 bound)>;

    // The stored identity; a new one, made and stored, when there is none or the stored list
    // does not have exactly three entries. A stored identity never changes.
    static DeviceTerminal loadOrCreate(QSettings& preferences, const QString& word);
    static DeviceTerminal generate(const RandomSource& random, const QString& word);
    static DeviceTerminal generate(const QString& word);

    bool operator==(const DeviceTerminal&) const = default;
};

} // namespace tarvo::till

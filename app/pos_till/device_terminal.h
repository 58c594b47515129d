#pragma once

#include <QCoroTask>
#include <QSet>
#include <QSettings>
#include <QString>

#include <functional>
#include <optional>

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
    // A code that is not among `taken`, drawn again on every clash; none when every code is taken.
    static std::optional<QString> drawCode(const QSet<QString>& taken, const RandomSource& random);
    // This identity under another code; a name that ends in the old code's number takes the new one.
    DeviceTerminal withCode(const QString& code) const;
    // Stores this identity as the one kept in the preferences.
    void save(QSettings& preferences) const;

    bool operator==(const DeviceTerminal&) const = default;
};

// This device's terminal identity from the preferences file (the platform's store when empty),
// a new one named with the till's terminal word ("Kasir" / "Till") when none is kept.
DeviceTerminal tillTerminal(const QString& preferencesFile);
// Keeps `terminal` as this device's identity in the preferences file (the platform's store when empty).
void saveTillTerminal(const QString& preferencesFile, const DeviceTerminal& terminal);

class LocalPosRepository;

// After the till's first sync: when another terminal row of the branch holds this till's code, one
// of the two draws a new one, so two tills never print the same sale numbers. The terminal that has
// recorded fewer sales under it draws (the one with the greater id when both have as many); its new
// code is one no terminal row of the branch holds. Gives the identity to keep: the same one, or the
// new one after the till's terminal row took it.
[[nodiscard]] QCoro::Task<DeviceTerminal> settleTerminalCode(LocalPosRepository* repository, DeviceTerminal terminal,
                                                             DeviceTerminal::RandomSource random = {});

} // namespace tarvo::till

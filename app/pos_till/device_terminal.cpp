#include "pos_till/device_terminal.h"

#include "core/random.h"
#include "pos_till/local_pos_repository.h"
#include "pos_till/till_strings.h"

#include <QStringList>

#include <limits>

namespace tarvo::till {

namespace {

// Six digits: with three, two tills of one company would too often draw the same id, and with
// it the same device id, which breaks the order of their change batches.
constexpr int kIdDigits = 6;
// Codes run from TRM-100 to TRM-999.
constexpr quint32 kFirstCode = 100;
constexpr quint32 kCodes = 900;
// Draws before the free codes are looked for one by one (a branch never comes near 900 tills).
constexpr int kDraws = 64;

QString codeOf(quint32 n)
{
    return QStringLiteral("TRM-") + QString::number(n);
}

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
    const QString n = QString::number(random(kCodes) + kFirstCode);
    return DeviceTerminal{id, QStringLiteral("TRM-") + n, word + QLatin1Char(' ') + n};
}

std::optional<QString> DeviceTerminal::drawCode(const QSet<QString>& taken, const RandomSource& random)
{
    for (int i = 0; i < kDraws; ++i) {
        const QString code = codeOf(random(kCodes) + kFirstCode);
        if (!taken.contains(code))
            return code;
    }
    QStringList free;
    for (quint32 n = kFirstCode; n < kFirstCode + kCodes; ++n) {
        if (!taken.contains(codeOf(n)))
            free << codeOf(n);
    }
    if (free.isEmpty())
        return std::nullopt;
    return free.at(int(random(quint32(free.size()))));
}

DeviceTerminal DeviceTerminal::withCode(const QString& newCode) const
{
    const QString oldNumber = code.mid(code.indexOf(QLatin1Char('-')) + 1);
    const QString newNumber = newCode.mid(newCode.indexOf(QLatin1Char('-')) + 1);
    QString newName = name;
    if (!oldNumber.isEmpty() && name.endsWith(QLatin1Char(' ') + oldNumber))
        newName = name.left(name.size() - oldNumber.size()) + newNumber;
    return DeviceTerminal{id, newCode, newName};
}

void DeviceTerminal::save(QSettings& preferences) const
{
    preferences.setValue(preferencesKey, QStringList{id, code, name});
    preferences.sync();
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
    made.save(preferences);
    return made;
}

QCoro::Task<DeviceTerminal> settleTerminalCode(LocalPosRepository* repository, DeviceTerminal terminal,
                                               DeviceTerminal::RandomSource random)
{
    if (!random)
        random = secureBelow;
    const QList<LocalPosRepository::TerminalCodeUse> uses = repository->branchTerminalCodes();
    std::optional<LocalPosRepository::TerminalCodeUse> own;
    for (const auto& use : uses) {
        if (use.terminalId == terminal.id)
            own = use;
    }
    if (!own)
        co_return terminal; // not registered (a till without enrolment)
    bool yields = false;
    QSet<QString> taken;
    for (const auto& use : uses) {
        if (use.terminalId == terminal.id)
            continue;
        taken.insert(use.code);
        if (use.code == terminal.code)
            yields = yields || use.sales > own->sales || (use.sales == own->sales && use.terminalId < terminal.id);
    }
    if (!yields)
        co_return terminal;
    taken.insert(terminal.code);
    const std::optional<QString> code = DeviceTerminal::drawCode(taken, random);
    if (!code)
        co_return terminal;
    const DeviceTerminal moved = terminal.withCode(*code);
    auto recoding = repository->recodeTerminal(moved.code, moved.name);
    co_await std::move(recoding);
    co_return moved;
}

DeviceTerminal tillTerminal(const QString& preferencesFile)
{
    const QString word = TillStrings::instance().text(QStringLiteral("till.terminalWord"));
    if (preferencesFile.isEmpty()) {
        QSettings preferences;
        return DeviceTerminal::loadOrCreate(preferences, word);
    }
    QSettings preferences(preferencesFile, QSettings::IniFormat);
    return DeviceTerminal::loadOrCreate(preferences, word);
}

void saveTillTerminal(const QString& preferencesFile, const DeviceTerminal& terminal)
{
    if (preferencesFile.isEmpty()) {
        QSettings preferences;
        terminal.save(preferences);
        return;
    }
    QSettings preferences(preferencesFile, QSettings::IniFormat);
    terminal.save(preferences);
}

} // namespace tarvo::till

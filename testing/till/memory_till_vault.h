#pragma once

#include "pos_till/till_secrets.h"

#include <QMap>

namespace tarvo::testing {

// A secret store held in memory; tests read and change what it holds directly.
class MemoryTillVault final : public till::TillVault {
public:
    QMap<QString, QString> values;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto it = values.find(key);
        co_return it == values.end() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
};

// One vault handed to several till starts as the device's secure store would be: each start owns
// its own handle, all reach the same values. `vault` must outlive every handle.
class SharedTillVault final : public till::TillVault {
public:
    explicit SharedTillVault(till::TillVault& vault) : m_vault(&vault) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return m_vault->read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override
    {
        return m_vault->write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return m_vault->remove(std::move(key)); }

private:
    till::TillVault* m_vault;
};

} // namespace tarvo::testing

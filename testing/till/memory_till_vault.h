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

} // namespace tarvo::testing

#pragma once

#include "head_link/head_vault.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tarvo::testing {

// A vault that keeps its values in memory. `failure`, when set, fails every operation with it.
class InMemoryVault final : public head_link::HeadVault {
public:
    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    [[nodiscard]] QCoro::Task<void> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<void> remove(QString key) override;

    QHash<QString, QString> values;
    std::optional<QString> failure;
};

} // namespace tarvo::testing

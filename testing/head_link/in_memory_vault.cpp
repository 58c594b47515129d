/*
 * Implements the vault's operations on a hash; each checks `failure` before touching `values`, so
 * a failing write or remove changes nothing.
 */
#include "testing/head_link/in_memory_vault.h"

namespace tarvo::testing {

QCoro::Task<std::optional<QString>> InMemoryVault::read(QString key)
{
    if (failure)
        throw head_link::VaultError(*failure);
    // A stored empty string is returned as a value; just a missing key gives nothing.
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemoryVault::write(QString key, QString value)
{
    if (failure)
        throw head_link::VaultError(*failure);
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemoryVault::remove(QString key)
{
    if (failure)
        throw head_link::VaultError(*failure);
    values.remove(key);
    co_return;
}

} // namespace tarvo::testing

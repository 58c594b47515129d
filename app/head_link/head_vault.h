#pragma once

#include "core/error.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvo::head_link {

// The platform's secure store failed, or none is there to keep secrets.
TARVO_DECLARE_ERROR(VaultError, Error)

// A text key-value store for secrets.
class HeadVault {
public:
    virtual ~HeadVault() = default;
    // The value, or none when the key was never written (or was deleted).
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Deleting a key that holds nothing succeeds.
    [[nodiscard]] virtual QCoro::Task<void> remove(QString key) = 0;
};

// The vault over the platform's secure store (the Secret Service on Linux, the Credential Manager
// on Windows). Without a secure store every operation fails with VaultError naming what is
// missing; secrets are never kept anywhere else.
class SecureStorageVault final : public HeadVault {
public:
    static inline const QString kServiceName = QStringLiteral("Tarvo Work");

    explicit SecureStorageVault(QString service = kServiceName);

    const QString& service() const { return m_service; }

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override;
    [[nodiscard]] QCoro::Task<void> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

} // namespace tarvo::head_link

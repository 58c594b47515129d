#include "head_link/head_vault.h"

#include "core/async.h"
#include "head_link/link_log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <qt6keychain/keychain.h>

#include <memory>
#include <optional>

namespace tarvo::head_link {

namespace {

// Jobs are started by the caller and deleted here once they finished.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J>
JobPtr<J> makeJob(const QString& service, const QString& key)
{
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Runs the job and waits for it to finish (it may finish inside start()).
QCoro::Task<void> run(QKeychain::Job* job)
{
    AsyncEvent finished;
    QObject::connect(job, &QKeychain::Job::finished, job, [finished]() mutable { finished.set(); });
    job->start();
    co_await finished.wait();
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// What is missing when the Secret Service cannot be used: no session bus, or nothing on it that
// offers (or can be started to offer) the service. None when both are there.
std::optional<QString> missingSecretService()
{
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no D-Bus session bus (") + bus.lastError().message() + QLatin1Char(')');
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return QStringLiteral("no D-Bus session bus");
    if (names->isServiceRegistered(service).value())
        return std::nullopt;
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(service))
        return std::nullopt;
    return QStringLiteral("nothing on the D-Bus session bus offers ") + service;
}
#else
std::optional<QString> missingSecretService()
{
    return std::nullopt;
}
#endif

VaultError unavailable(const QString& what, const QString& detail)
{
    return VaultError(QStringLiteral("No secret service is available to %1 (the platform's secure store: on Linux the "
                                     "Secret Service, such as gnome-keyring, on the D-Bus session bus): %2")
                          .arg(what, detail));
}

VaultError classify(const QKeychain::Job& job, const QString& what);

// The failure of a finished job, as the vault reports it (and logs it: what was asked of the
// store, never a value).
VaultError failureOf(const QKeychain::Job& job, const QString& what)
{
    VaultError failure = classify(job, what);
    qCWarning(lcLink).noquote() << failure.toString();
    return failure;
}

VaultError classify(const QKeychain::Job& job, const QString& what)
{
    const QString detail = job.errorString();
    if (job.error() == QKeychain::NoBackendAvailable)
        return unavailable(what, detail);
    if (job.error() == QKeychain::AccessDenied || job.error() == QKeychain::AccessDeniedByUser)
        return VaultError(QStringLiteral("The secure store refused to %1: %2").arg(what, detail));
    if (const std::optional<QString> missing = missingSecretService())
        return unavailable(what, *missing);
    return VaultError(QStringLiteral("The secure store failed to %1: %2").arg(what, detail));
}

} // namespace

SecureStorageVault::SecureStorageVault(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> SecureStorageVault::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    auto running = run(job.get());
    co_await std::move(running);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failureOf(*job, QStringLiteral("read \"%1\"").arg(key));
    co_return job->textData();
}

QCoro::Task<void> SecureStorageVault::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    auto running = run(job.get());
    co_await std::move(running);
    if (job->error() != QKeychain::NoError)
        throw failureOf(*job, QStringLiteral("write \"%1\"").arg(key));
}

QCoro::Task<void> SecureStorageVault::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    auto running = run(job.get());
    co_await std::move(running);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failureOf(*job, QStringLiteral("delete \"%1\"").arg(key));
}

} // namespace tarvo::head_link

#include "head_link/head_vault.h"

#include "core/async.h"

#include <qt6keychain/keychain.h>

#include <memory>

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

// The failure of a finished job, as the vault reports it.
VaultError failureOf(const QKeychain::Job& job, const QString& what)
{
    const QString detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return VaultError(QStringLiteral("No secret service is available to %1 (the platform's secure store, on "
                                         "Linux the Secret Service on the D-Bus session bus, such as "
                                         "gnome-keyring): %2")
                              .arg(what, detail));
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return VaultError(QStringLiteral("The secure store refused to %1: %2").arg(what, detail));
    default:
        break;
    }
    // libsecret reports a missing service on the bus as a plain error.
    if (detail.contains(QLatin1String("org.freedesktop.secrets")) || detail.contains(QLatin1String("D-Bus"))
        || detail.contains(QLatin1String("DBus")) || detail.contains(QLatin1String("dbus"))) {
        return VaultError(QStringLiteral("No secret service is available to %1 (the platform's secure store, on "
                                         "Linux the Secret Service on the D-Bus session bus, such as "
                                         "gnome-keyring): %2")
                              .arg(what, detail));
    }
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

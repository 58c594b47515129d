/*
 * Runs the opening of a repository once and shares its outcome. The first constructor hands the
 * task to drive(), which stores the repository or the exception, sets the event and emits
 * settled(); wait() suspends on that event and then reads what was stored. The second constructor
 * sets the event at once and emits nothing.
 */
#include "catalog/catalog_opening.h"

#include <QPointer>

namespace tarvo::catalog {

CatalogOpening::CatalogOpening(QCoro::Task<std::shared_ptr<CatalogRepository>> opening, QObject* parent)
    : QObject(parent)
{
    fireAndForget(drive(QPointer<CatalogOpening>(this), std::move(opening), m_doneEvent),
                  QStringLiteral("Opening the catalogue"));
}

CatalogOpening::CatalogOpening(std::shared_ptr<CatalogRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)), m_done(true)
{
    m_doneEvent->set();
}

QCoro::Task<void> CatalogOpening::drive(QPointer<CatalogOpening> self,
                                        QCoro::Task<std::shared_ptr<CatalogRepository>> opening,
                                        std::shared_ptr<AsyncEvent> done)
{
    std::shared_ptr<CatalogRepository> repository;
    std::exception_ptr failure;
    try {
        repository = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->m_repository = std::move(repository);
        self->m_failure = failure;
        self->m_done = true;
    }
    // The outcome is stored before the event is set, because waiters read it when they resume. One
    // of them may destroy the object, hence the second check of self.
    done->set();
    if (self)
        Q_EMIT self->settled();
}

QCoro::Task<std::shared_ptr<CatalogRepository>> CatalogOpening::wait()
{
    // The object may go during the wait, so the coroutine holds its own share of the event and
    // checks this pointer before reading members.
    QPointer<CatalogOpening> self(this);
    std::shared_ptr<AsyncEvent> done = m_doneEvent;
    co_await done->wait();
    if (!self)
        throw StateError(QStringLiteral("The catalogue's opening has gone"));
    if (self->m_failure)
        std::rethrow_exception(self->m_failure);
    co_return std::shared_ptr<CatalogRepository>(self->m_repository);
}

} // namespace tarvo::catalog

#include "moc_catalog_opening.cpp"

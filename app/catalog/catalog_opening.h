#pragma once

#include "catalog/catalog_repository.h"

#include "core/async.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>

namespace tarvo::catalog {

// The pending result of opening a catalogue repository, shared by everyone who asked for it: each
// waiter gets the same repository or the same failure, however late it asks. settled() fires once,
// when the opening has ended either way.
class CatalogOpening : public QObject {
    Q_OBJECT
public:
    explicit CatalogOpening(QCoro::Task<std::shared_ptr<CatalogRepository>> opening, QObject* parent = nullptr);
    // An opening that has already ended with this repository.
    explicit CatalogOpening(std::shared_ptr<CatalogRepository> repository, QObject* parent = nullptr);

    bool isPending() const { return !m_done; }
    bool hasFailed() const { return m_done && m_failure; }
    // The repository once the opening has succeeded; null before and after a failure.
    const std::shared_ptr<CatalogRepository>& repository() const { return m_repository; }
    std::exception_ptr failure() const { return m_failure; }

    // Waits for the end of the opening; rethrows its failure.
    [[nodiscard]] QCoro::Task<std::shared_ptr<CatalogRepository>> wait();

Q_SIGNALS:
    void settled();

private:
    [[nodiscard]] static QCoro::Task<void> drive(QPointer<CatalogOpening> self,
                                                 QCoro::Task<std::shared_ptr<CatalogRepository>> opening,
                                                 std::shared_ptr<AsyncEvent> done);

    std::shared_ptr<AsyncEvent> m_doneEvent = std::make_shared<AsyncEvent>();
    std::shared_ptr<CatalogRepository> m_repository;
    std::exception_ptr m_failure;
    bool m_done = false;
};

} // namespace tarvo::catalog

/*
 * Turns catalogue requests into named "pos." operations on the head and turns the JSON answers
 * back into records. Reads go through one operation and writes through another, both supplied by
 * the host, so no transport is chosen here. open() has to fetch the branches before a repository
 * exists, and that list then stays fixed for the repository's life. Products and cashiers are
 * fetched anew each time, by the watches on every change notice or by product() on demand. Apart
 * from the import, writes share one helper that recognises a queued answer.
 */
#include "catalog/remote_catalog_repository.h"

#include "sync/crypto/pin_hasher.h"
#include "sync/transport/call_client.h"

namespace tarvo::catalog {

// The exception is thrown when the provider's value is created, not at start-up, so a missing
// override shows up at the first read.
const Provider<CatalogRepository> catalogRepositoryProvider(
    QStringLiteral("catalogRepositoryProvider"), [](Container&) -> std::shared_ptr<CatalogRepository> {
        throw StateError(QStringLiteral("The host must override catalogRepositoryProvider"));
    });

namespace {

// Every element of a list answer read as a map.
template <class T>
QList<T> rowsOf(const Json& answer, const char* what)
{
    // `what` names the list in the conversion errors. One element that cannot be read fails the
    // whole answer, so a partial list is not returned.
    const Json& list = json::asArray(answer, what);
    QList<T> rows;
    rows.reserve(qsizetype(list.size()));
    for (const Json& element : list)
        rows.append(T::fromJson(json::asObject(element, what)));
    return rows;
}

QCoro::Task<QList<AdminProduct>> fetchProducts(RemoteCatalogRepository::HeadOperation call)
{
    // The task is kept in a named local and then moved into co_await, the pattern used for the
    // calls throughout this file.
    auto calling = call(QStringLiteral("pos.products"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return rowsOf<AdminProduct>(answer, "products");
}

QCoro::Task<QList<AdminCashier>> fetchCashiers(RemoteCatalogRepository::HeadOperation call)
{
    auto calling = call(QStringLiteral("pos.cashiers"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return rowsOf<AdminCashier>(answer, "cashiers");
}

// Sends one write; a map answer whose "pending" is a text means the head queued it for approval.
QCoro::Task<void> write(RemoteCatalogRepository::HeadOperation command, QString name, Json args)
{
    auto sending = command(name, std::move(args));
    const Json answer = co_await std::move(sending);
    // An answer that is not a map, such as null, counts as accepted, and so does a map whose
    // "pending" is not a text, for example true.
    if (answer.is_object()) {
        const auto pending = answer.find("pending");
        if (pending != answer.end() && pending->is_string())
            throw ApprovalPending(json::fromUtf8(pending->get_ref<const std::string&>()));
    }
}

QCoro::Task<QString> hashPin(QString pin)
{
    // The hasher lives in this coroutine's frame, so it outlasts the hashing that is awaited
    // below. Returning the hash task directly would destroy it too early.
    const sync::PinHasher hasher;
    auto hashing = hasher.hash(std::move(pin));
    co_return co_await std::move(hashing);
}

} // namespace

PinEncoder argon2PinEncoder()
{
    return hashPin;
}

RemoteCatalogRepository::RemoteCatalogRepository(HeadOperation call, std::shared_ptr<ChangeStream> changes,
                                                 HeadOperation command, PinEncoder encoder,
                                                 QList<AdminBranch> branches)
    : m_call(std::move(call)), m_changes(std::move(changes)), m_command(std::move(command)),
      m_encoder(encoder ? std::move(encoder) : argon2PinEncoder()), m_branches(std::move(branches))
{
    // With no stream given, an own one that nobody feeds takes its place, so changes() is not null
    // and the watches can connect as usual.
    if (!m_changes)
        m_changes = std::make_shared<ChangeStream>();
}

QCoro::Task<std::shared_ptr<CatalogRepository>>
RemoteCatalogRepository::open(HeadOperation call, std::shared_ptr<ChangeStream> changes, HeadOperation command,
                              PinEncoder encoder)
{
    auto calling = call(QStringLiteral("pos.branches"), Json::object());
    const Json answer = co_await std::move(calling);
    QList<AdminBranch> branches = rowsOf<AdminBranch>(answer, "branches");
    // The branches were converted before this point, so a bad answer fails open() and no
    // half-built repository is handed out.
    co_return std::shared_ptr<CatalogRepository>(std::make_shared<RemoteCatalogRepository>(std::move(call), std::move(changes), std::move(command),
                                                        std::move(encoder), std::move(branches)));
}

std::unique_ptr<ProductsWatch> RemoteCatalogRepository::watchProducts()
{
    // The watch keeps its own copy of the call and not `this`, so a fetch does not touch the
    // repository even if the watch outlives it.
    HeadOperation call = m_call;
    return std::make_unique<ProductsWatch>([call] { return fetchProducts(call); }, m_changes.get());
}

std::unique_ptr<CashiersWatch> RemoteCatalogRepository::watchCashiers()
{
    HeadOperation call = m_call;
    return std::make_unique<CashiersWatch>([call] { return fetchCashiers(call); }, m_changes.get());
}

QCoro::Task<std::optional<AdminProduct>> RemoteCatalogRepository::product(QString id)
{
    // Fetches the whole product list and searches it by id, so the cost grows with the catalogue
    // and not with the one product asked for.
    auto fetching = fetchProducts(m_call);
    const QList<AdminProduct> products = co_await std::move(fetching);
    for (const AdminProduct& product : products) {
        if (product.id == id)
            co_return std::optional<AdminProduct>(product);
    }
    co_return std::nullopt;
}

QCoro::Task<SalesReport> RemoteCatalogRepository::salesReport(QString branchId, QDate day)
{
    auto calling = m_call(QStringLiteral("pos.salesReport"), Json{{"branchId", branchId}, {"day", dayToJson(day)}});
    const Json answer = co_await std::move(calling);
    co_return SalesReport::fromJson(answer);
}

QCoro::Task<void> RemoteCatalogRepository::saveProduct(ProductDraft draft)
{
    // This is a plain function that hands on the task of write(), which holds its own copies of
    // the command and the arguments. An exception while building the JSON leaves here directly,
    // not through the task.
    return write(m_command, QStringLiteral("pos.saveProduct"), Json{{"draft", draft.toJson()}});
}

QCoro::Task<void> RemoteCatalogRepository::moveStock(QString branchId, AdminProduct product, qint64 delta,
                                                     StockReason reason)
{
    return write(m_command, QStringLiteral("pos.moveStock"),
                 Json{{"branchId", branchId},
                      {"product", product.toJson()},
                      {"delta", delta},
                      {"reason", stockReasonName(reason)}});
}

QCoro::Task<void> RemoteCatalogRepository::setProductActive(AdminProduct product, bool active)
{
    return write(m_command, QStringLiteral("pos.setProductActive"),
                 Json{{"product", product.toJson()}, {"active", active}});
}

QCoro::Task<qint64> RemoteCatalogRepository::importCatalog(QString branchId, QList<pos::PosProduct> products)
{
    Json list = Json::array();
    for (const pos::PosProduct& product : std::as_const(products))
        list.push_back(catalogProductToJson(product));
    // The local copy keeps the operation alive in the coroutine's frame while it waits,
    // independent of the repository.
    HeadOperation command = m_command;
    Json answer;
    try {
        auto sending = command(QStringLiteral("pos.importCatalog"), Json{{"branchId", branchId}, {"products", std::move(list)}});
        answer = co_await std::move(sending);
    } catch (const sync::CallFailed& failed) {
        // Only the code "conflict" means that products exist already; other failures pass on
        // unchanged.
        if (failed.code() == QLatin1String("conflict"))
            throw CatalogAlreadyImported();
        throw;
    }
    // find() is used on a map only; otherwise end() merely gives the variable a value, and the
    // is_object() test below refuses the answer first.
    const auto imported = answer.is_object() ? answer.find("imported") : answer.end();
    if (!answer.is_object() || imported == answer.end() || !imported->is_number_integer())
        throw StateError(QStringLiteral("Unexpected answer to pos.importCatalog"));
    co_return imported->get<qint64>();
}

QCoro::Task<void> RemoteCatalogRepository::saveCashier(CashierDraft draft)
{
    HeadOperation command = m_command;
    // m_encoder is used before the first wait and `command` was copied above, so nothing after the
    // hashing reads a member.
    auto hashing = draft.hashedWith(m_encoder);
    const CashierDraft hashed = co_await std::move(hashing);
    auto sending = write(command, QStringLiteral("pos.saveCashier"), Json{{"draft", hashed.toJson()}});
    co_await std::move(sending);
}

} // namespace tarvo::catalog

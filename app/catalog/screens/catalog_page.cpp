/*
 * Shows the products of one branch and runs the import of a catalogue file into it. The
 * constructor either builds the picker, menu and products tab or, without a branch, an empty state
 * alone. Choosing a branch updates picker and tab together. An import runs as a detached
 * coroutine: pick, parse, confirm, send, report; it works on its own copies and checks after each
 * wait that the page still exists.
 */
#include "catalog/screens/catalog_page.h"

#include "catalog/catalog_file.h"
#include "catalog/catalog_strings.h"
#include "catalog/screens/branch_picker.h"
#include "catalog/screens/catalog_failures.h"
#include "catalog/screens/products_tab.h"
#include "sync/transport/call_client.h"
#include "ui/app_bar.h"
#include "ui/app_dialog.h"
#include "ui/app_empty_state.h"
#include "ui/row_menu.h"

#include "core/async.h"
#include "core/error.h"

#include <QVBoxLayout>

namespace tarvo::catalog {

CatalogPage::CatalogPage(Container& container, PickFile pickFile, QWidget* parent)
    : QWidget(parent), m_repository(container.readShared(catalogRepositoryProvider)), m_pickFile(std::move(pickFile))
{
    setObjectName(QStringLiteral("catalog-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tCatalog(QStringLiteral("catalog.title")));
    column->addWidget(m_bar);

    const std::optional<AdminBranch> branch = shownBranch();
    if (!branch) {
        // A head that lists no branch: nothing to show stock of, nothing to import into.
        m_noBranches = new ui::AppEmptyState(QStringLiteral("store"), tCatalog(QStringLiteral("catalog.title")),
                                             tCatalog(QStringLiteral("common.noBranches")));
        m_noBranches->setObjectName(QStringLiteral("catalog-no-branches"));
        column->addWidget(m_noBranches, 1);
        // The picker, menu and tab stay null from here on.
        return;
    }
    m_picker = new BranchPicker(m_repository->branches());
    m_picker->setShown(*branch);
    connect(m_picker, &BranchPicker::chosen, this, &CatalogPage::chooseBranch);
    m_bar->addAction(m_picker);
    m_menu = new ui::RowMenuButton({{QStringLiteral("import"), tCatalog(QStringLiteral("import.action")),
                                     QStringLiteral("upload")}},
                                   tCatalog(QStringLiteral("catalog.menu")));
    m_menu->setObjectName(QStringLiteral("catalog-menu"));
    // The menu has a single entry, so the chosen id needs no check.
    connect(m_menu, &ui::RowMenuButton::chosen, this, [this](const QString&) { startImport(); });
    m_bar->addAction(m_menu);
    // An import fills only an empty catalogue: it is offered once the catalogue is known to be one.
    m_menu->hide();

    m_tab = new ProductsTab(container, *branch, [this] { startImport(); });
    connect(m_tab, &ProductsTab::catalogueRead, m_menu, &QWidget::setVisible);
    // The tab may hold its products already when the signal is connected, so the menu's first
    // state is taken from them directly; without products read yet it stays hidden until
    // catalogueRead.
    if (const std::optional<QList<AdminProduct>>& products = m_tab->products())
        m_menu->setVisible(products->isEmpty());
    column->addWidget(m_tab, 1);
}

std::optional<AdminBranch> CatalogPage::shownBranch() const
{
    // Worked out anew from the repository's present branches on each call, so the result can
    // change without a new choice.
    return pickBranch(m_repository->branches(), m_chosen);
}

void CatalogPage::chooseBranch(const QString& id)
{
    m_chosen = id;
    const std::optional<AdminBranch> branch = shownBranch();
    if (!branch)
        return;
    m_picker->setShown(*branch);
    m_tab->setBranch(*branch);
}

void CatalogPage::startImport()
{
    const std::optional<AdminBranch> branch = shownBranch();
    if (!branch || !m_pickFile)
        return;
    // The branch is fixed here: switching to another while the file is picked or confirmed does
    // not move the import.
    fireAndForget(runImport(QPointer<CatalogPage>(this), m_pickFile, m_repository, *branch),
                  QStringLiteral("Catalogue import"));
}

// Static, with all it needs passed by value, because the page may be destroyed while it waits; the
// repository is kept alive by the shared pointer.
QCoro::Task<void> CatalogPage::runImport(QPointer<CatalogPage> self, PickFile pickFile,
                                         std::shared_ptr<CatalogRepository> repository, AdminBranch branch)
{
    std::optional<QByteArray> bytes;
    // The failure is kept rather than reported in the handler, so that the check for a closed page
    // comes first for success and failure alike.
    std::exception_ptr pickFailure;
    try {
        auto picking = pickFile();
        bytes = co_await std::move(picking);
    } catch (...) {
        pickFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (pickFailure) {
        QString message;
        // Rethrown only to get the message out; Error comes first for its own QString message. An
        // exception of neither type would leave the coroutine.
        try {
            std::rethrow_exception(pickFailure);
        } catch (const Error& e) {
            message = e.message();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        showCatalogMessage(self, tCatalog(QStringLiteral("import.cannotRead"), {message}));
        co_return;
    }
    if (!bytes)
        co_return;

    // Parsing comes before the question, so a faulty file is reported without asking, and the
    // question can name the number of products.
    CatalogFile file;
    try {
        file = CatalogFile::parseBytes(*bytes);
    } catch (const CatalogFileError& e) {
        showCatalogMessage(self, tCatalog(QStringLiteral("import.unreadable"), {catalogFileFaultText(e)}));
        co_return;
    }

    QString text = tCatalog(QStringLiteral("import.text"), {QString::number(file.products.size()), nameBesideBranchWord(branch.name)});
    // With 0 cashiers the question is one paragraph; with 2, a second paragraph gives that number.
    // Only the products are handed to importCatalog below.
    if (file.cashiers > 0)
        text += QStringLiteral("\n\n") + tCatalog(QStringLiteral("import.cashiers"), {QString::number(file.cashiers)});
    auto asking = ui::showAppDialog(self, tCatalog(QStringLiteral("import.title")), text,
                                    tCatalog(QStringLiteral("import.confirm")), tCatalog(QStringLiteral("common.cancel")));
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;

    // After the attempt exactly one of these two is set, so an empty `imported` means that
    // `failure` can be rethrown.
    std::optional<qint64> imported;
    std::exception_ptr failure;
    try {
        auto importing = repository->importCatalog(branch.id, file.products);
        imported = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (imported) {
        showCatalogMessage(self, tCatalog(QStringLiteral("import.done"), {QString::number(*imported)}));
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const CatalogAlreadyImported&) {
        showCatalogMessage(self, tCatalog(QStringLiteral("import.already")));
        co_return;
    } catch (const sync::CallFailed& e) {
        // Only this code has a text of its own here; a call that failed with another code leaves
        // the handler and reaches showAdminError, as other exceptions do.
        if (e.code() == QLatin1String("unknown")) {
            showCatalogMessage(self, tCatalog(QStringLiteral("import.unknown")));
            co_return;
        }
    } catch (...) {
    }
    showAdminError(self, failure);
}

} // namespace tarvo::catalog

#include "moc_catalog_page.cpp"

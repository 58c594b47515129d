/*
 * Opens the catalogue of a head link once, shares that opening among all callers, and shows a page
 * when it succeeds. A LinkCatalog child of the link keeps the opening and the change stream;
 * catalogOf finds or creates it. CatalogScope follows one opening at a time and switches its stack
 * between spinner, failure line and page. The page is built on the first success, in a child
 * container that must outlive it. A separate coroutine picks and reads a catalogue file.
 */
#include "catalog/screens/catalog_link.h"

#include "catalog/catalog_strings.h"
#include "catalog/remote_catalog_repository.h"
#include "catalog/screens/catalog_failures.h"
#include "core/change_stream.h"
#include "core/error.h"
#include "head_link/shell_link.h"
#include "person_ui/feature_policies.h"
#include "sync/transport/call_client.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace tarvo::catalog {

namespace {

// The object name under which catalogOf finds the LinkCatalog among the link's direct children.
const QString kCatalogKey = QStringLiteral("catalog-of-link");
const QString kTopic = QStringLiteral("pos");

// What a link keeps of its catalogue: the "pos" notices and the opening, shared by every caller.
class LinkCatalog : public QObject {
public:
    explicit LinkCatalog(head_link::ShellLink& link) : m_changes(std::make_shared<ChangeStream>())
    {
        setObjectName(kCatalogKey);
        // Being a child of the link ties this object's life to the link's, and makes it findable
        // by name.
        setParent(&link);
        auto* listener = link.changesOf(kTopic, m_changes.get());
        QObject::connect(listener, &head_link::TopicChanges::changes, m_changes.get(), &ChangeStream::notify);
    }

    std::shared_ptr<catalog::CatalogOpening> open(head_link::ShellLink& link)
    {
        // The repository keeps these functions and may be held by others after the link has gone,
        // so they hold the link weakly and callOver checks it on each call.
        QPointer<head_link::ShellLink> weak(&link);
        catalog::RemoteCatalogRepository::HeadOperation call = [weak](QString name, Json args) {
            return callOver(weak, std::move(name), std::move(args), false);
        };
        catalog::RemoteCatalogRepository::HeadOperation command = [weak](QString name, Json args) {
            return callOver(weak, std::move(name), std::move(args), true);
        };
        auto opening = std::make_shared<catalog::CatalogOpening>(
            catalog::RemoteCatalogRepository::open(std::move(call), m_changes, std::move(command)));
        // Stored before the failure handling below, which compares against it, so that an opening
        // that has already failed can be dropped again at once.
        m_opening = opening;
        // A failed opening is forgotten; whoever waits for it still gets its failure.
        std::weak_ptr<catalog::CatalogOpening> kept = opening;
        // The handler holds the opening weakly: a shared pointer inside a connection of the
        // opening itself would keep it alive for good. The comparison with m_opening matters when
        // `again` has replaced an opening still under way: the late failure of the old one must
        // not clear the new one.
        QPointer<LinkCatalog> self(this);
        const auto forget = [self, kept] {
            auto settled = kept.lock();
            if (self && settled && settled->hasFailed() && self->m_opening == settled)
                self->m_opening.reset();
        };
        // An opening that has settled already will not signal it again, so its result is handled
        // directly.
        if (opening->isPending())
            QObject::connect(opening.get(), &catalog::CatalogOpening::settled, this, forget);
        else
            forget();
        return opening;
    }

    const std::shared_ptr<catalog::CatalogOpening>& current() const { return m_opening; }

private:
    // Sends one operation over the link, as a command when `signed_` is true and as a plain call
    // otherwise. A link that has gone gives the same "closed" failure code that failureLine reads
    // as a lost link.
    static QCoro::Task<Json> callOver(QPointer<head_link::ShellLink> link, QString name, Json args, bool signed_)
    {
        if (!link)
            throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The link is closed"));
        auto sending = signed_ ? link->command(std::move(name), std::move(args)) : link->call(std::move(name), std::move(args));
        co_return co_await std::move(sending);
    }

    std::shared_ptr<ChangeStream> m_changes;
    std::shared_ptr<catalog::CatalogOpening> m_opening;
};

// What a scope whose catalogue did not open says: a head out of reach is tried again when the
// link comes back (the link keeps trying), a refusal or a fault is said as it is.
QString failureLine(std::exception_ptr failure)
{
    const ui::ActionFailure read = person_ui::describeHeadFailure(failure);
    const bool linkLost = read.kind == ui::ActionFailure::Kind::unreachable ||
        (read.kind == ui::ActionFailure::Kind::call && read.code == QLatin1String("closed"));
    // A missing failure also counts as out of reach; this test must come before
    // catalogFailureText, which rethrows what it is given.
    if (!failure || linkLost)
        return catalog::tCatalog(QStringLiteral("common.unreachable"));
    return catalog::catalogFailureText(failure);
}

} // namespace

std::shared_ptr<catalog::CatalogOpening> catalogOf(head_link::ShellLink& link, bool again)
{
    auto* kept = link.findChild<LinkCatalog*>(kCatalogKey, Qt::FindDirectChildrenOnly);
    if (!kept)
        kept = new LinkCatalog(link);
    // A failed opening has been reset by then, so a kept one is either pending or open and can be
    // shared.
    if (!again && kept->current())
        return kept->current();
    return kept->open(link);
}

CatalogScope::CatalogScope(std::shared_ptr<head_link::ShellLink> link, Container& parent, CatalogPageBuilder page,
                           QWidget* parent_widget)
    : QWidget(parent_widget), m_link(std::move(link)), m_parent(parent), m_build(std::move(page))
{
    setObjectName(QStringLiteral("catalog-scope"));
    m_stack = new QStackedLayout(this);
    m_waiting = new QWidget;
    auto* waitingColumn = new QVBoxLayout(m_waiting);
    m_spinner = new ui::AppSpinner;
    m_spinner->setObjectName(QStringLiteral("catalog-scope-spinner"));
    waitingColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_waiting);

    m_failing = new QWidget;
    auto* failingColumn = new QVBoxLayout(m_failing);
    failingColumn->addStretch(1);
    m_failure = new ui::AppText(catalog::tCatalog(QStringLiteral("common.unreachable")), ui::textStyles().bodyMedium,
                                &theme::ColorTokens::mutedForeground);
    m_failure->setObjectName(QStringLiteral("catalog-scope-failure"));
    m_failure->setWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    failingColumn->addWidget(m_failure, 0, Qt::AlignHCenter);
    failingColumn->addSpacing(12);
    m_tryAgain = new ui::AppButton(catalog::tCatalog(QStringLiteral("common.tryAgain")));
    m_tryAgain->setObjectName(QStringLiteral("catalog-scope-try-again"));
    connect(m_tryAgain, &ui::AppButton::clicked, this, &CatalogScope::tryAgain);
    failingColumn->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    failingColumn->addStretch(1);
    m_stack->addWidget(m_failing);

    // A failed opening opens again when the link comes back: every new connection brings a notice
    // naming no topic, which concerns "pos" too.
    auto* notices = m_link->changesOf(kTopic, this);
    // With two failed scopes on one link, the first to get the notice starts a new opening and the
    // second joins it through catalogOf. Scopes that are waiting or already show their page ignore
    // the notice.
    connect(notices, &head_link::TopicChanges::changes, this, [this] {
        if (m_opening && m_opening->hasFailed())
            follow(catalogOf(*m_link));
    });
    follow(catalogOf(*m_link));
}

// The order is explicit because members are destroyed before QWidget deletes its children: left to
// itself, the scope would go first and the page would outlive it.
CatalogScope::~CatalogScope()
{
    // The page goes before the scope it reads from.
    delete m_page.data();
    m_scope.reset();
}

void CatalogScope::tryAgain()
{
    follow(catalogOf(*m_link, true));
}

// Makes `opening` the one shown: the spinner while it is pending, otherwise its result at once.
void CatalogScope::follow(std::shared_ptr<catalog::CatalogOpening> opening)
{
    // The opening followed before may still settle later; it must no longer drive this widget.
    disconnect(m_settled);
    m_opening = std::move(opening);
    m_stack->setCurrentWidget(m_waiting);
    if (m_opening->isPending())
        m_settled = connect(m_opening.get(), &catalog::CatalogOpening::settled, this, &CatalogScope::settled);
    else
        settled();
}

void CatalogScope::settled()
{
    if (!m_opening->repository()) {
        m_failure->setText(failureLine(m_opening->failure()));
        m_stack->setCurrentWidget(m_failing);
        return;
    }
    // Page and scope are built once; a later success shows the same page again.
    if (!m_page) {
        m_scope = m_parent.child({catalog::catalogRepositoryProvider.overrideWithValue(m_opening->repository())});
        m_page = m_build(*m_scope);
        m_stack->addWidget(m_page);
    }
    m_stack->setCurrentWidget(m_page);
}

QCoro::Task<std::optional<QByteArray>> pickCatalogFile()
{
    // The dialog belongs to the active window and may be destroyed with it during the wait, hence
    // the guarded pointer and the check after it.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    // The result and the selected files are read after the dialog has closed, so closing must not
    // delete it; deleteLater does that below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, and the coroutine then waits for finished without blocking the event
    // loop.
    dialog->open();
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    co_await std::move(finishing);
    if (!dialog)
        co_return std::nullopt;
    const bool chosen = dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    const QString path = chosen ? dialog->selectedFiles().first() : QString();
    dialog->deleteLater();
    if (!chosen)
        co_return std::nullopt;
    QFile file(path);
    // Checked before anything is read, so that an oversized file is never loaded into memory. The
    // limit is 67108864 bytes; a file of exactly that size still passes.
    if (QFileInfo(path).size() > kMaxCatalogFileBytes)
        throw StateError(QStringLiteral("%1 is larger than a catalog file can be").arg(QFileInfo(path).fileName()));
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    co_return file.readAll();
}

} // namespace tarvo::catalog

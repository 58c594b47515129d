/*
 * Lists a branch's products from a watched stream, filters them by the search text and starts the
 * dialogs that change them. Each delivery is stored by showList() or showFailure(), and refresh()
 * then picks one page of the stack and rebuilds the rows from that state, as it also does for a
 * new search or branch. A row leads to an action by its product id, from ProductListView through
 * openMenu() to run(), so that the product is looked up in the newest list. The changes are static
 * coroutines ending in runAdminChange(), which reports failures; the rows change when the stream
 * delivers again.
 */
#include "catalog/screens/products_tab.h"

#include "catalog/catalog_log.h"
#include "catalog/catalog_strings.h"
#include "catalog/screens/catalog_failures.h"
#include "catalog/screens/product_dialogs.h"
#include "pos/money.h"
#include "theme/tokens.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/paint.h"

#include "core/async.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::catalog {

namespace {


// Whether a row's product is inactive (its name is drawn as disabled, the row stays usable).
constexpr int kInactiveRole = ui::TileIconRole + 10;

// Drops empty parts before joining, so a product without a barcode or an inactive mark leaves no
// stray separator.
QString joined(const QStringList& parts)
{
    QStringList kept = parts;
    kept.removeAll(QString());
    return kept.join(QStringLiteral(" \u00B7 "));
}

} // namespace

bool ProductDelegate::isProduct(const QModelIndex& index)
{
    // The list can hold other kinds of rows, and those have neither a menu nor this drawing.
    return index.isValid() && index.data(ui::TileKindRole).toInt() == int(ui::TileKind::tile);
}

QRect ProductDelegate::menuRect(const QRect& row)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a row from 0 with width 400 and
    // a menu width of 48, the menu starts at 399 - 48 + 1 = 352 and ends at 399.
    return QRect(row.right() - kMenuWidth + 1, row.top(), kMenuWidth, row.height());
}

void ProductDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!isProduct(index)) {
        ui::TileDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* view = option.widget;
    const auto& tokens = ui::tokensFor(view);
    const QRectF box(option.rect);
    // Pen, brush, font and antialiasing are changed below; the restore() at the end keeps them
    // from leaking into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::withOpacity(tokens.foreground, 0.04));
        painter->drawRect(box);
    }
    // The ring marks the current row only while the list itself has the focus. It is inset by 2,
    // so the 2 wide pen stays inside the row.
    if (option.state.testFlag(QStyle::State_HasFocus) && view && view->hasFocus()) {
        painter->setPen(QPen(tokens.ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(ui::roundedRect(box.adjusted(2, 2, -2, -2), ui::radiiFor(view).medium));
    }
    const bool inactive = index.data(kInactiveRole).toBool();
    double x = box.left() + kPaddingX;
    ui::paintIcon(*painter, QRectF(x, box.center().y() - 12, 24, 24), QStringLiteral("inventory_2"),
                  inactive ? theme::withOpacity(tokens.mutedForeground, kDisabledOpacity) : tokens.mutedForeground, 24);
    x += 24 + kPaddingX + 8;
    // A row narrower than icon and menu together would give a negative width, so it is held at 0.
    const double width = std::max(0.0, box.right() - kMenuWidth - x);
    const QFont titleFont = ui::textStyles().bodyLarge.font();
    const QFont subtitleFont = ui::textStyles().bodyMedium.font();
    const double middle = box.center().y();
    painter->setFont(titleFont);
    painter->setPen(inactive ? theme::withOpacity(tokens.foreground, kDisabledOpacity) : tokens.foreground);
    // Title and subtitle meet at the row's middle: the title sits on the line from above and the
    // subtitle hangs below it.
    painter->drawText(QRectF(x, middle - 24, width, 24), Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetricsF(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(subtitleFont);
    painter->setPen(tokens.mutedForeground);
    painter->drawText(QRectF(x, middle, width, 22), Qt::AlignLeft | Qt::AlignTop,
                      QFontMetricsF(subtitleFont).elidedText(index.data(ui::TileSubtitleRole).toString(), Qt::ElideRight, width));
    // Uses the same rectangle as the mouse handlers, so the icon is drawn where a click is taken.
    const QRect menu = menuRect(option.rect);
    ui::paintIcon(*painter, QRectF(menu.center().x() - 12, menu.center().y() - 12, 24, 24), QStringLiteral("more_vert"),
                  tokens.mutedForeground, 24);
    painter->restore();
}

ProductListView::ProductListView(QWidget* parent) : ui::TileListView(parent)
{
    setObjectName(QStringLiteral("product-rows"));
    setItemDelegate(new ProductDelegate(this));
    // A child of the viewport, so visualRect() coordinates can be used on it directly. It only
    // marks a place for the menu, hence hidden and transparent to the mouse.
    m_anchor = new QWidget(viewport());
    m_anchor->setObjectName(QStringLiteral("product-menu-anchor"));
    m_anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anchor->hide();
}

void ProductListView::requestMenu(int row)
{
    const QModelIndex index = model()->index(row, 0);
    if (!ProductDelegate::isProduct(index))
        return;
    const QRect menu = ProductDelegate::menuRect(visualRect(index));
    // The anchor must be placed before the signal, because the receiver opens the menu at it.
    m_anchor->setGeometry(menu.adjusted(4, 8, -4, -8));
    // Passes the product's key and not the row number, which a new list or search could give to
    // another product.
    Q_EMIT menuRequested(keyedModel()->keyAt(row));
}

void ProductListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressOnMenu = ProductDelegate::isProduct(index) && ProductDelegate::menuRect(visualRect(index)).contains(event->position().toPoint());
    // A press on the menu area is kept from the base class, so that it isn't handled as a press on
    // the row; the row is still made current.
    if (m_pressOnMenu) {
        setCurrentIndex(index);
        event->accept();
        return;
    }
    ui::TileListView::mousePressEvent(event);
}

void ProductListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressOnMenu) {
        // The flag is cleared whatever the outcome, so it can't affect a later release.
        m_pressOnMenu = false;
        const QModelIndex index = indexAt(event->position().toPoint());
        // The release is tested anew: sliding off the menu area cancels, and the menu that opens
        // is that of the row under the release.
        if (ProductDelegate::isProduct(index) && ProductDelegate::menuRect(visualRect(index)).contains(event->position().toPoint()))
            requestMenu(index.row());
        event->accept();
        return;
    }
    ui::TileListView::mouseReleaseEvent(event);
}

void ProductListView::keyPressEvent(QKeyEvent* event)
{
    // The two usual keys for a context menu, so that the row menu can be reached without a mouse.
    const bool menuKey = event->key() == Qt::Key_Menu
                         || (event->key() == Qt::Key_F10 && event->modifiers().testFlag(Qt::ShiftModifier));
    if (menuKey && currentIndex().isValid()) {
        requestMenu(currentIndex().row());
        event->accept();
        return;
    }
    ui::TileListView::keyPressEvent(event);
}

// Waits for a change and turns any exception into a message, so nothing is thrown on to the
// caller, who also isn't told whether the change succeeded. PersonCashier saves through it as
// well.
QCoro::Task<void> runAdminChange(QPointer<QWidget> context, QCoro::Task<void> change)
{
    std::exception_ptr failure;
    try {
        co_await std::move(change);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have gone during the change. With nowhere to show the error, it is logged
    // instead of lost.
    if (failure && context)
        showAdminError(context, failure);
    else if (failure)
        qCInfo(lcCatalog).noquote() << "A catalogue change failed after its screen went:" << catalogFailureText(failure);
}

ProductsTab::ProductsTab(Container& container, AdminBranch branch, ImportAction importAction, QWidget* parent)
    : QWidget(parent), m_repository(container.readShared(catalogRepositoryProvider)), m_branch(std::move(branch)),
      m_import(std::move(importAction))
{
    setObjectName(QStringLiteral("products-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);

    m_search = new ui::AppField(QString());
    m_search->setObjectName(QStringLiteral("products-search"));
    m_search->setHint(tCatalog(QStringLiteral("products.search")));
    m_search->setPrefixIcon(QStringLiteral("search"));
    m_search->setAccessibleName(tCatalog(QStringLiteral("products.search")));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    // Searching works on the list already held; refresh() filters it again at each change of the
    // text.
    connect(m_search, &ui::AppField::textChanged, this, &ProductsTab::refresh);

    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    auto* spinnerPage = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    m_spinner = new ui::AppSpinner;
    m_spinner->setObjectName(QStringLiteral("products-spinner"));
    spinnerColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    // Must stay the first page added: refresh() selects the spinner by index 0, the other pages by
    // their widget.
    m_stack->addWidget(spinnerPage);

    m_failurePage = new QWidget;
    auto* failureColumn = new QVBoxLayout(m_failurePage);
    failureColumn->setContentsMargins(24, 24, 24, 24);
    m_failure = new ui::AppText(tCatalog(QStringLiteral("common.unreachable")), ui::textStyles().bodyMedium,
                                &theme::ColorTokens::mutedForeground);
    m_failure->setObjectName(QStringLiteral("products-failure"));
    m_failure->setWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    failureColumn->addWidget(m_failure, 0, Qt::AlignCenter);
    m_stack->addWidget(m_failurePage);

    m_empty = new ui::AppEmptyState(QStringLiteral("inventory_2"), tCatalog(QStringLiteral("catalog.title")),
                                    tCatalog(QStringLiteral("products.empty")), tCatalog(QStringLiteral("import.action")));
    m_empty->setObjectName(QStringLiteral("products-empty"));
    // The empty state may have no action button, so it is tested before use.
    if (m_empty->actionButton()) {
        m_empty->actionButton()->setObjectName(QStringLiteral("products-import"));
        m_empty->actionButton()->setLeadingIcon(QStringLiteral("upload"));
    }
    connect(m_empty, &ui::AppEmptyState::actionTriggered, this, [this] {
        // An empty std::function would throw when called.
        if (m_import)
            m_import();
    });
    m_stack->addWidget(m_empty);

    m_list = new ProductListView;
    m_list->setAccessibleName(tCatalog(QStringLiteral("catalog.title")));
    m_list->setTrailingSpace(88);
    connect(m_list, &ProductListView::rowActivated, this, [this](const QString& key, int) {
        // The row's key is the product id. The lookup fails quietly if the product has left the
        // list since the row was built.
        if (auto product = productById(key))
            edit(*product);
    });
    connect(m_list, &ProductListView::menuRequested, this, [this](const QString& key) {
        fireAndForget(openMenu(QPointer<ProductsTab>(this), key), QStringLiteral("Product menu"));
    });
    m_stack->addWidget(m_list);
    column->addWidget(body, 1);

    // Belongs to the tab but to no layout: it floats over the list, and placeButton() gives it its
    // place.
    m_new = new ui::ExtendedFab(QStringLiteral("add"), tCatalog(QStringLiteral("products.new")), this);
    m_new->setObjectName(QStringLiteral("products-new"));
    connect(m_new, &ui::ExtendedFab::clicked, this, [this] { edit(std::nullopt); });

    // Comes after the widgets have joined the tab's layout, because Qt links the tab order only
    // between widgets of one window.
    setTabOrder(m_search->editor(), m_list);
    setTabOrder(m_list, m_new);

    // The watch starts last, when the widgets that showList() and showFailure() touch exist, in
    // case something is delivered at once.
    m_stream = m_repository->watchProducts();
    QPointer<ProductsTab> self(this);
    m_stream->listen(
        [self](const QList<AdminProduct>& products) {
            if (self)
                self->showList(products);
        },
        [self](std::exception_ptr) {
            if (self)
                self->showFailure();
        });
    // Picks the page for what has arrived so far: the spinner if that is nothing.
    refresh();
    placeButton();
}

void ProductsTab::setBranch(AdminBranch branch)
{
    // No new fetch is needed, since each product carries its stock by branch and only the shown
    // number changes. A dialog already open keeps the branch it was started with.
    m_branch = std::move(branch);
    refresh();
}

void ProductsTab::showList(const QList<AdminProduct>& products)
{
    m_products = products;
    // A list that arrives after a failure brings the rows back.
    m_failed = false;
    refresh();
    // Sent after the refresh, so a listener finds the tab already showing the new list.
    Q_EMIT catalogueRead(products.isEmpty());
}

void ProductsTab::showFailure()
{
    // The last products are kept but hidden behind the failure page until the next list comes.
    m_failed = true;
    refresh();
}

bool ProductsTab::matches(const AdminProduct& product) const
{
    // Case and outer spaces don't count: " KOPI " finds "Kopi Susu". A blank query matches every
    // product.
    const QString query = m_search->text().trimmed().toLower();
    if (query.isEmpty())
        return true;
    const auto has = [&query](const std::optional<QString>& field) { return field && field->toLower().contains(query); };
    return product.name.toLower().contains(query) || has(product.sku) || has(product.barcode);
}

QString ProductsTab::subtitleOf(const AdminProduct& product) const
{
    // An active product adds an empty part in the third place, which joined() removes.
    return joined({pos::rupiah(product.price),
                   tCatalog(QStringLiteral("products.stock"), {QString::number(product.stockIn(m_branch.id))}),
                   product.active ? QString() : tCatalog(QStringLiteral("products.inactive")),
                   product.barcode.value_or(QString())});
}

void ProductsTab::refresh()
{
    // The order of the tests sets the priority: a failure hides even a list read earlier, and the
    // spinner is for the time before the first list.
    if (m_failed) {
        m_stack->setCurrentWidget(m_failurePage);
        return;
    }
    if (!m_products) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // Tested before filtering, so the import offer appears only for an empty catalogue; a search
    // without a match shows a list without rows.
    if (m_products->isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    QList<ui::KeyedRow> rows;
    // as_const keeps the loop from detaching, and so copying, a list whose data is shared.
    for (const AdminProduct& product : std::as_const(*m_products)) {
        if (!matches(product))
            continue;
        ui::KeyedRow row = ui::tileRow(product.id, product.name, subtitleOf(product));
        // Read back by ProductDelegate::paint() to dim the icon and the name.
        row.data.insert(kInactiveRole, !product.active);
        rows.append(std::move(row));
    }
    m_list->showRows(std::move(rows));
    m_stack->setCurrentWidget(m_list);
}

std::optional<AdminProduct> ProductsTab::productById(const QString& id) const
{
    if (!m_products)
        return std::nullopt;
    // Gives a copy, so the caller's product stays valid when a new list replaces m_products.
    for (const AdminProduct& product : *m_products) {
        if (product.id == id)
            return product;
    }
    return std::nullopt;
}

QList<ui::RowMenuItem> ProductsTab::menuOf(const AdminProduct& product) const
{
    // The first text of each item is the id that openMenu() compares with, so the two must be
    // changed together. The last item's label and icon depend on whether the product is active.
    return {
        {QStringLiteral("edit"), tCatalog(QStringLiteral("products.edit")), QStringLiteral("edit")},
        {QStringLiteral("receive"), tCatalog(QStringLiteral("products.receive")), QStringLiteral("add_box")},
        {QStringLiteral("count"), tCatalog(QStringLiteral("products.count")), QStringLiteral("fact_check")},
        {QStringLiteral("toggle"),
         tCatalog(product.active ? QStringLiteral("products.deactivate") : QStringLiteral("products.activate")),
         product.active ? QStringLiteral("block") : QStringLiteral("check_circle")},
    };
}

QCoro::Task<void> ProductsTab::openMenu(QPointer<ProductsTab> self, QString id)
{
    if (!self)
        co_return;
    const std::optional<AdminProduct> product = self->productById(id);
    if (!product)
        co_return;
    // The anchor stands where requestMenu() put it just before the signal that led here.
    QWidget* anchor = self->m_list->menuAnchor();
    auto showing = ui::showRowMenu(anchor, self->menuOf(*product));
    const std::optional<QString> choice = co_await std::move(showing);
    // The tab may have gone while the menu was open, and a dismissed menu gives no choice.
    if (!self || !choice)
        co_return;
    // Passes the id on, not the product found above: a new list may have come while the menu was
    // open, and run() looks the product up again.
    if (*choice == QLatin1String("edit"))
        self->run(ProductAction::edit, id);
    else if (*choice == QLatin1String("receive"))
        self->run(ProductAction::receive, id);
    else if (*choice == QLatin1String("count"))
        self->run(ProductAction::count, id);
    else if (*choice == QLatin1String("toggle"))
        self->run(ProductAction::toggle, id);
}

void ProductsTab::run(ProductAction action, const QString& productId)
{
    const std::optional<AdminProduct> product = productById(productId);
    // A product that has left the list meanwhile is ignored.
    if (!product)
        return;
    switch (action) {
    case ProductAction::edit:
        edit(*product);
        break;
    case ProductAction::receive:
        stock(*product, true);
        break;
    case ProductAction::count:
        stock(*product, false);
        break;
    case ProductAction::toggle:
        fireAndForget(runToggle(QPointer<ProductsTab>(this), m_repository, *product), QStringLiteral("Product on or off"));
        break;
    }
}

void ProductsTab::edit(const std::optional<AdminProduct>& product)
{
    // Without a product the dialog makes a new one. The coroutine keeps its own copies and a
    // shared repository, so it doesn't depend on the tab's members while the dialog is open.
    fireAndForget(runEdit(QPointer<ProductsTab>(this), m_repository, product, m_branch), QStringLiteral("Product dialog"));
}

void ProductsTab::stock(const AdminProduct& product, bool receive)
{
    fireAndForget(runStock(QPointer<ProductsTab>(this), m_repository, product, m_branch, receive),
                  QStringLiteral("Stock dialog"));
}

QCoro::Task<void> ProductsTab::runEdit(QPointer<ProductsTab> self, std::shared_ptr<CatalogRepository> repository,
                                       std::optional<AdminProduct> product, AdminBranch branch)
{
    auto showing = showProductDialog(QPointer<QWidget>(self.data()), std::move(product), std::move(branch));
    const std::optional<ProductDraft> draft = co_await std::move(showing);
    // Tested after the wait, before the tab is used as the place for an error message.
    if (!draft || !self)
        co_return;
    auto running = runAdminChange(QPointer<QWidget>(self.data()), repository->saveProduct(*draft));
    co_await std::move(running);
}

QCoro::Task<void> ProductsTab::runStock(QPointer<ProductsTab> self, std::shared_ptr<CatalogRepository> repository,
                                        AdminProduct product, AdminBranch branch, bool receive)
{
    // Copied first, because the branch itself is moved into the dialog on the next line.
    const QString branchId = branch.id;
    auto showing = showStockDialog(QPointer<QWidget>(self.data()), repository, std::move(product), std::move(branch), receive);
    const std::optional<StockChange> change = co_await std::move(showing);
    // A count that matches the stock gives a delta of 0, and nothing is sent for it.
    if (!change || change->delta == 0 || !self)
        co_return;
    auto running = runAdminChange(
        QPointer<QWidget>(self.data()),
        repository->moveStock(branchId, change->product, change->delta, receive ? StockReason::receiving : StockReason::adjustment));
    co_await std::move(running);
}

QCoro::Task<void> ProductsTab::runToggle(QPointer<ProductsTab> self, std::shared_ptr<CatalogRepository> repository,
                                         AdminProduct product)
{
    // Read before the call, because the product is moved in the same argument list and the order
    // of evaluation there isn't fixed.
    const bool active = !product.active;
    auto running = runAdminChange(QPointer<QWidget>(self.data()), repository->setProductActive(std::move(product), active));
    co_await std::move(running);
}

void ProductsTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the floating button, so it is placed again at each resize.
    placeButton();
}

void ProductsTab::placeButton()
{
    const QSize size = m_new->sizeHint();
    // Measured from the bottom right corner: in a tab 800 wide, with a margin of 16 and a button
    // 120 wide, its left edge is at 800 - 16 - 120 = 664.
    m_new->setGeometry(width() - ui::ExtendedFab::kMargin - size.width(),
                       height() - ui::ExtendedFab::kMargin - size.height(), size.width(), size.height());
    // Keeps the button above the list, its sibling's child, which covers the same area.
    m_new->raise();
}

} // namespace tarvo::catalog

#include "moc_products_tab.cpp"

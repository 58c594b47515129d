/*
 * Shows the products as a searchable grid of tiles and puts the chosen one into the cart. Filtered
 * products go through onProductsChanged into ProductListModel, and ProductTileDelegate paints each
 * tile straight from that model. Painting asks ProductImageLoader for the picture, which starts a
 * download when needed; its changed signal returns through imageArrived and repaints the rows. A
 * chosen tile, a submitted code and a scanned one all meet in addProductToCart, and the cart's
 * changed signal then updates the quantity badges. Filter and cart stay in their controllers, and
 * the grid rereads them when they signal.
 */
#include "pos/screens/product_grid.h"

#include "core/async.h"
#include "pos/cart_controller.h"
#include "pos/labels.h"
#include "pos/money.h"
#include "pos/ports.h"
#include "pos/pos_strings.h"
#include "pos/providers.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/screen_ports.h"
#include "ui/app_chip.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/toast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tarvo::pos {

namespace {
constexpr double kTileRadius = 16; // the card's corners (AppCard)
constexpr double kPictureRadius = 8;
constexpr int kTilePadding = 10;
constexpr std::chrono::milliseconds kAddToast{1400};
// A code that found nothing is told until the next code or search replaces it.
constexpr std::chrono::milliseconds kNotFoundToast{60000};
} // namespace

// ---- ProductImageLoader

ProductImageLoader::ProductImageLoader(QNetworkAccessManager* client, QObject* parent)
    : QObject(parent), m_client(client), m_images(kCacheKiB)
{
    // Without a client the loader makes and owns one. A client passed in stays the caller's and
    // must outlive the loader, whose destructor still uses it.
    if (!m_client) {
        m_own = std::make_unique<QNetworkAccessManager>();
        m_client = m_own.get();
    }
}

ProductImageLoader::~ProductImageLoader()
{
    // Replies still running belong to the client; nothing of them may reach a dead loader.
    for (QNetworkReply* reply : m_client->findChildren<QNetworkReply*>())
        disconnect(reply, nullptr, this, nullptr);
}

// Answers at once, without waiting for the network. An address found neither in the cache nor
// among the failed or pending ones starts a download. A picture the cache has dropped for room is
// in none of them, so the next paint fetches it again. A failed address stays failed for the life
// of the loader, which keeps a broken link from being asked for on each paint.
ProductImageLoader::Status ProductImageLoader::request(const QString& address)
{
    if (m_images.contains(address))
        return Status::ready;
    if (m_failed.contains(address))
        return Status::failed;
    if (m_pending.contains(address))
        return Status::loading;
    // Only the URL is trimmed. The sets, the cache and the changed signal use the address as
    // given, so that imageArrived can match it with the product's own text.
    const QUrl url(address.trimmed());
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        m_failed.insert(address);
        return Status::failed;
    }
    // Marked before the request goes out, so other tiles with the same address wait for this one
    // reply.
    m_pending.insert(address);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // In milliseconds. A transfer that stalls this long is aborted, and finished then records the
    // address as failed instead of leaving it pending.
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_client->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] { finished(reply, address); });
    return Status::loading;
}

// Null when the picture is not cached. The cache owns the image and may delete it at a later
// insert, so use the pointer at once and do not keep it.
const QImage* ProductImageLoader::image(const QString& address) const
{
    return m_images.object(address);
}

void ProductImageLoader::finished(QNetworkReply* reply, const QString& address)
{
    // The reply is still emitting its signal here, so it cannot be deleted directly.
    reply->deleteLater();
    m_pending.remove(address);
    QImage picture;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
        picture.loadFromData(reply->readAll());
    // Covers a network error, a status outside 200 to 299 and bytes that do not decode as an
    // image.
    if (picture.isNull()) {
        m_failed.insert(address);
    } else {
        // The cost is the decoded size, not that of the download: 800 by 600 at 4 bytes a pixel is
        // 1,920,000 bytes, or 1875 KiB. It is at least 1, so tiny pictures count too, and it is
        // taken before the move below empties the picture.
        const qsizetype kib = std::max<qsizetype>(1, picture.sizeInBytes() / 1024);
        if (!m_images.insert(address, new QImage(std::move(picture)), static_cast<int>(kib)))
            m_failed.insert(address); // larger than the whole cache: shown as the placeholder
    }
    // Sent on failure as well: the tile has to change from the plain waiting box to the
    // placeholder icon.
    emit changed(address);
}

const Provider<ProductImageLoader> posImageLoaderProvider(QStringLiteral("posImageLoaderProvider"),
                                                          [](Container&) {
                                                              return std::make_shared<ProductImageLoader>();
                                                          });

// ---- ProductListModel

ProductListModel::ProductListModel(qint64 lowStockThreshold, QObject* parent)
    : QAbstractListModel(parent), m_lowStockThreshold(lowStockThreshold)
{
}

int ProductListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_products.list().size());
}

// The tile delegate does not come through here; it takes the product from the model and calls
// cartQtyOf, isOutOfStock and isLowStock itself.
QVariant ProductListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_products.list().size())
        return {};
    const PosProduct& p = m_products.list().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return p.name;
    case cartQtyRole:
        return cartQtyOf(p);
    case outOfStockRole:
        return isOutOfStock(p);
    case lowStockRole:
        return isLowStock(p);
    default:
        return {};
    }
}

// Tries the cheapest answer first: the same list does nothing, the same keys in the same order
// report single rows, and a different set or order resets the model. With keys A, B, C and new
// stock for B, only row 1 is reported; with B gone, the model is reset.
void ProductListModel::setProducts(QList<PosProduct> products)
{
    // The same products in the same places (a change of stock, say): only the rows that differ
    // are reported, so the view keeps its scroll position, current tile and layout.
    const QList<PosProduct>& shown = m_products.list();
    // Equal data pointers and sizes mean that both lists still share one buffer, so no product
    // needs comparing.
    if (products.size() == shown.size() && products.constData() == shown.constData())
        return; // the very list shown
    const auto keyOf = [](const PosProduct& p) -> const QString& { return p.variantId ? *p.variantId : p.id; };
    bool samePlaces = products.size() == shown.size();
    for (qsizetype row = 0; samePlaces && row < products.size(); ++row)
        samePlaces = keyOf(products.at(row)) == keyOf(shown.at(row));
    if (samePlaces) {
        // Row by row into the model's own list: taking the caller's list whole would share it,
        // and the caller's next change in place would copy it all.
        for (qsizetype row = 0; row < products.size(); ++row) {
            if (products.at(row) == shown.at(row))
                continue;
            m_products.replaceAt(row, products.at(row));
            const QModelIndex i = index(int(row));
            emit dataChanged(i, i);
        }
        return;
    }
    // Rows were added, removed or moved. The swap must lie between begin and end, so that the view
    // drops its old indexes before it reads the new rows.
    beginResetModel();
    m_products = KeyedProducts(std::move(products));
    endResetModel();
}

// The quicker way when the changed keys are known: only the rows that replaceChanged gives back
// are reported. On false nothing has been reported, and onProductsChanged falls back to
// setProducts.
bool ProductListModel::updateChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh)
{
    const auto rows = m_products.replaceChanged(keys, fresh, [](const PosProduct&) { return true; });
    if (!rows)
        return false;
    for (qsizetype row : *rows) {
        const QModelIndex i = index(int(row));
        emit dataChanged(i, i);
    }
    return true;
}

void ProductListModel::setCartQuantities(QHash<QString, int> quantities)
{
    // Two passes are needed: the first finds new and altered quantities, the second the keys that
    // left the cart. Going from A 2, B 1 to A 3, C 1, the first gives A and C, the second B.
    QSet<QString> changed;
    for (auto it = quantities.cbegin(); it != quantities.cend(); ++it) {
        if (m_qty.value(it.key()) != it.value())
            changed.insert(it.key());
    }
    for (auto it = m_qty.cbegin(); it != m_qty.cend(); ++it) {
        if (!quantities.contains(it.key()))
            changed.insert(it.key());
    }
    // Stored before the signals, because a view that reads the model on dataChanged must see the
    // new numbers.
    m_qty = std::move(quantities);
    for (const QString& key : std::as_const(changed)) {
        // A key can have no row here, as when the filter hides its product.
        for (qsizetype row : m_products.rowsOf(key)) {
            const QModelIndex i = index(int(row));
            emit dataChanged(i, i, {cartQtyRole});
        }
    }
}

void ProductListModel::imageArrived(const QString& address)
{
    const QList<PosProduct>& shown = m_products.list();
    for (int row = 0; row < shown.size(); ++row) {
        const auto& url = shown.at(row).imageUrl;
        if (url && *url == address) {
            const QModelIndex i = index(row);
            // The model does not hold the picture. The signal makes the view repaint the tile, and
            // the delegate then finds the picture in the loader.
            emit dataChanged(i, i, {Qt::DecorationRole});
        }
    }
}

// ---- ProductTileDelegate

ProductTileDelegate::ProductTileDelegate(ProductImageLoader* images, QObject* parent)
    : QStyledItemDelegate(parent), m_images(images)
{
}

// The metrics are kept beside the fonts, because paint needs them for each tile and would
// otherwise build them again every time.
ProductTileDelegate::Fonts ProductTileDelegate::Fonts::make()
{
    const auto& styles = ui::textStyles();
    QFont name = styles.bodyMedium.font();
    name.setWeight(QFont::DemiBold);
    QFont price = styles.bodyMedium.font();
    price.setWeight(QFont::ExtraBold);
    QFont badge = styles.labelSmall.font();
    badge.setWeight(QFont::Bold);
    return Fonts{name, price, badge, QFontMetricsF(name), QFontMetricsF(price), QFontMetricsF(badge)};
}

const ProductTileDelegate::Fonts& ProductTileDelegate::fonts() const
{
    // The text styles do not change with the theme, so the fonts are made once.
    if (!m_fonts)
        m_fonts = Fonts::make();
    return *m_fonts;
}

QSize ProductTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return m_tile;
}

// Draws one of three things: the picture, a plain box while it loads, or the box with an icon when
// there is no picture or it failed.
void ProductTileDelegate::paintPicture(QPainter& p, const QWidget* widget, const QRectF& box,
                                       const PosProduct& product, bool dimmed) const
{
    const auto& tokens = ui::tokensFor(widget);
    const QPainterPath shape = ui::roundedRect(box, kPictureRadius);
    const QImage* picture = nullptr;
    ProductImageLoader::Status status = ProductImageLoader::Status::failed;
    if (product.hasImage() && m_images) {
        // Asking from within paint means that a download starts only once a tile is really drawn.
        status = m_images->request(*product.imageUrl);
        if (status == ProductImageLoader::Status::ready)
            picture = m_images->image(*product.imageUrl);
    }
    if (picture) {
        p.save();
        p.setClipPath(shape);
        if (dimmed)
            p.setOpacity(0.5);
        // Cover the box, cropping what sticks out.
        const QSizeF scaled = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so both sides lose the same: a 400 by 200 picture in a 100 by 100 box is drawn
        // 200 by 100, starting 50 left of the box, and the clip cuts the rest.
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, *picture);
        p.restore();
        return;
    }
    QColor fill = tokens.muted;
    if (dimmed)
        fill.setAlphaF(fill.alphaF() * 0.5);
    p.fillPath(shape, fill);
    if (status == ProductImageLoader::Status::loading)
        return; // a plain box while the bytes arrive
    QColor icon = tokens.mutedForeground;
    if (dimmed)
        icon.setAlphaF(0.5);
    // The icon is 0.4 of the shorter side, held between 16 and 48: a side of 100 gives 40, and one
    // of 136 gives 54.4, cut to 48.
    const double side = std::min(box.width(), box.height());
    ui::paintIcon(p, box, QStringLiteral("inventory_2"), icon, std::clamp(side * 0.4, 16.0, 48.0));
}

void ProductTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Painting needs the product itself, so an index of another model, a proxy included, draws
    // nothing.
    const auto* model = qobject_cast<const ProductListModel*>(index.model());
    if (!model)
        return;
    const PosProduct& product = model->productAt(index.row());
    const QWidget* widget = option.widget;
    const auto& tokens = ui::tokensFor(widget);
    const bool out = model->isOutOfStock(product);
    const bool low = model->isLowStock(product);
    const int qty = model->cartQtyOf(product);

    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath cardShape = ui::roundedRect(card, kTileRadius);
    p.fillPath(cardShape, tokens.card);
    // An out-of-stock tile takes no taps, so it gives no hover sign either.
    if (!out && (option.state & QStyle::State_MouseOver))
        p.fillPath(cardShape, QColor(tokens.primary.red(), tokens.primary.green(), tokens.primary.blue(), 14));
    // The ring needs the focus to be in the view; otherwise the current tile would look active
    // while the cashier types in the search.
    const bool current = (option.state & QStyle::State_HasFocus) && widget && widget->hasFocus();
    p.setPen(QPen(current ? tokens.ring : tokens.border, current ? 2.0 : 1.0));
    p.drawPath(cardShape);

    const QRectF inner = card.adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding);
    const Fonts& fonts = this->fonts();
    const QFont& nameFont = fonts.name;
    const QFont& priceFont = fonts.price;
    const QFontMetricsF& nameMetrics = fonts.nameMetrics;
    const QFontMetricsF& priceMetrics = fonts.priceMetrics;
    // The text takes its height first and the picture gets what is left. With 180 inside and lines
    // of 18 each, the text needs 38, and 6 for the gap leaves 136; the price then ends exactly at
    // the inner bottom edge.
    const double textHeight = nameMetrics.height() + priceMetrics.height() + 2;
    const QRectF picture(inner.left(), inner.top(), inner.width(), std::max(0.0, inner.height() - textHeight - 6));
    paintPicture(p, widget, picture, product, out);

    // Badges over the picture.
    const QFont& badgeFont = fonts.badge;
    const QFontMetricsF& badgeMetrics = fonts.badgeMetrics;
    // Out of stock wins when both hold. This badge sits on the right and the quantity on the left,
    // so a tile can show the two together.
    if (out || low) {
        const QString label = out ? t("products.outOfStock") : PosStrings::instance().stockLeft(product.stock);
        const QColor fill = out ? tokens.destructive : tokens.warning;
        const QColor text = out ? tokens.destructiveForeground : tokens.warningForeground;
        const double w = badgeMetrics.horizontalAdvance(label) + 12;
        const double h = badgeMetrics.height() + 4;
        const QRectF badge(picture.right() - 6 - w, picture.top() + 6, w, h);
        p.fillPath(ui::roundedRect(badge, h / 2), fill);
        p.setPen(text);
        p.setFont(badgeFont);
        p.drawText(badge, Qt::AlignCenter, label);
    }
    if (qty > 0) {
        const QString label = QString::number(qty);
        const double h = badgeMetrics.height() + 8;
        // At least as wide as high: with a height of 22, a digit 7 wide needs 19 and gets 22, a
        // circle, while three digits 21 wide give 33, a pill.
        const double w = std::max(h, badgeMetrics.horizontalAdvance(label) + 12);
        const QRectF badge(picture.left() + 6, picture.top() + 6, w, h);
        p.fillPath(ui::roundedRect(badge, h / 2), tokens.primary);
        p.setPen(tokens.primaryForeground);
        p.setFont(badgeFont);
        p.drawText(badge, Qt::AlignCenter, label);
    }

    const QColor muted = tokens.mutedForeground;
    const QRectF nameBox(inner.left(), picture.bottom() + 6, inner.width(), nameMetrics.height());
    p.setFont(nameFont);
    p.setPen(out ? muted : tokens.foreground);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(product.name, Qt::ElideRight, nameBox.width()));
    const QRectF priceBox(inner.left(), nameBox.bottom() + 2, inner.width(), priceMetrics.height());
    p.setFont(priceFont);
    p.setPen(out ? muted : tokens.foreground);
    p.drawText(priceBox, Qt::AlignLeft | Qt::AlignVCenter,
               priceMetrics.elidedText(rupiah(product.price), Qt::ElideRight, priceBox.width()));
    p.restore();
}

// ---- ProductGridView

ProductGridView::ProductGridView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("product-grid-view"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // Lays out 200 tiles at a time, so a long list does not hold up the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSpacing(kGap / 2);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The list's spacing puts 5 on every side of a tile (10 between two); 7 more at the edges gives 12.
    const int edge = kEdge - kGap / 2;
    setViewportMargins(edge, edge, edge, edge);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit productChosen(index.row());
    });
}

int ProductGridView::columnsFor(int width)
{
    // One column for each 170 pixels, held between 2 and 6: 300 gives 2, 700 gives 4, and 1200
    // would give 7 but gets 6.
    return std::clamp(width / 170, 2, 6);
}

void ProductGridView::setTileDelegate(ProductTileDelegate* delegate)
{
    m_delegate = delegate;
    // The view does not take ownership of the delegate; whoever makes it gives it a parent.
    setItemDelegate(delegate);
    relayoutTiles();
}

void ProductGridView::relayoutTiles()
{
    if (!m_delegate)
        return;
    // The columns come from the view's full width, the tile from the viewport, which the margins
    // and the scroll bar make smaller. A view 1000 wide has 5 columns; with a viewport of 986 a
    // tile is 197 - 10 = 187 wide, and 5 times 197 is 985, which fits.
    m_columns = columnsFor(width());
    // Each tile takes its width and the spacing on both sides; the columns must fit the viewport.
    const int tile = std::max(40, viewport()->width() / m_columns - kGap);
    const QSize size(tile, kTileHeight);
    // Laying out all tiles again is costly, so a resize that leaves the tile size as it was does
    // not ask for it.
    if (size != m_delegate->tileSize()) {
        m_delegate->setTileSize(size);
        scheduleDelayedItemsLayout();
    }
}

void ProductGridView::resizeEvent(QResizeEvent* event)
{
    // The tile size is set before the base class handles the resize, so that its layout works with
    // the new size.
    relayoutTiles();
    QListView::resizeEvent(event);
}

void ProductGridView::keyPressEvent(QKeyEvent* event)
{
    // These keys choose the current tile as a click does; without a current tile they go on to the
    // base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        emit productChosen(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- addProductToCart

void addProductToCart(QWidget* context, PosCartController& cart, const PosProduct& product)
{
    // The cart decides whether the product goes in, and the toast tells the result. Tiles and
    // codes both come here, so they answer alike.
    const CartAddResult result = cart.add(product);
    const auto& texts = PosStrings::instance();
    switch (result) {
    case CartAddResult::added:
        ui::showAppToast(context, texts.productAdded(product.name), ui::AppAlertTone::success, kAddToast);
        break;
    case CartAddResult::outOfStock:
        ui::showAppToast(context, texts.outOfStockNamed(product.name), ui::AppAlertTone::warning, kAddToast);
        break;
    case CartAddResult::stockLimit:
        ui::showAppToast(context, texts.stockLimit(product.name, product.stock), ui::AppAlertTone::warning,
                         kAddToast);
        break;
    }
}

// ---- ProductGrid

ProductGrid::ProductGrid(Deps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_model(new ProductListModel(m_deps.lowStockThreshold, this)),
      m_images(&m_deps.images)
{
    setObjectName(QStringLiteral("product-grid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Search bar.
    auto* bar = new PosBox(&theme::ColorTokens::border);
    bar->setObjectName(QStringLiteral("product-search-bar"));
    auto* barColumn = new QVBoxLayout(bar);
    const int pad = space(posSpacing().sm);
    barColumn->setContentsMargins(pad, pad, pad, pad);
    barColumn->setSpacing(space(posSpacing().xs));
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(space(posSpacing().xs));
    m_search = new ui::AppField(QString());
    m_search->setObjectName(QStringLiteral("product-search"));
    if (auto* label = m_search->findChild<QWidget*>(QStringLiteral("label")))
        label->hide();
    m_search->setHint(t("products.searchHint"));
    m_search->lineEdit()->setClearButtonEnabled(false);
    connect(m_search, &ui::AppField::textChanged, this, [this](const QString& text) {
        // Without the flag, any keystroke would also take down a toast about an added product.
        if (m_toldNotFound) {
            m_toldNotFound = false;
            ui::dismissAppToast();
        }
        m_deps.filter.search(text);
    });
    m_search->lineEdit()->installEventFilter(this);
    connect(m_search, &ui::AppField::submitted, this, [this](const QString& text) { submit(text); });
    auto* searchIcon = new PosIcon(QStringLiteral("search"), &theme::ColorTokens::mutedForeground, 20);
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(m_search, 1);
    m_trailing = new ui::AppIconButton(QStringLiteral("qr_code_scanner"));
    m_trailing->setObjectName(QStringLiteral("product-search-trailing"));
    connect(m_trailing, &ui::AppIconButton::clicked, this, [this] {
        // This is the same test as in updateTrailing, which sets the icon; keep the two in step,
        // or the button does something other than it shows.
        if (!m_deps.filter.state().query.isEmpty()) {
            m_search->setText(QString());
            // The filter is told directly too, so it is cleared whether or not setText announces
            // the change.
            m_deps.filter.search(QString());
            focusSearch();
        } else {
            scan();
        }
    });
    searchRow->addWidget(m_trailing);
    barColumn->addLayout(searchRow);

    auto* chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("product-categories"));
    chipScroll->setFocusPolicy(Qt::NoFocus);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(34);
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget;
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(space(posSpacing().xs));
    // The stretch stays last and keeps the chips to the left; rebuildChips inserts them in front
    // of it.
    m_chipLayout->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    m_chipRow->setAutoFillBackground(false); // setWidget turns it on
    barColumn->addWidget(chipScroll);
    column->addWidget(bar);

    // Content.
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("product-content"));
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    m_spinner = new PosSpinner(32);
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);
    m_error = new ui::AppEmptyState(QStringLiteral("error_outline"), t("common.loadFailed"), QString(),
                                    t("common.tryAgain"));
    m_error->setObjectName(QStringLiteral("product-error"));
    connect(m_error, &ui::AppEmptyState::actionTriggered, this, [this] { m_deps.products.reload(); });
    m_stack->addWidget(m_error);
    m_empty = new ui::AppEmptyState(QStringLiteral("inventory_2"), t("products.noneFound"), t("products.noneFoundHint"));
    m_empty->setObjectName(QStringLiteral("product-empty"));
    m_stack->addWidget(m_empty);
    m_view = new ProductGridView;
    m_view->setModel(m_model);
    m_view->setTileDelegate(new ProductTileDelegate(m_images, m_view));
    connect(m_view, &ProductGridView::productChosen, this, [this](int row) {
        if (row < 0 || row >= m_model->rowCount())
            return;
        // Held as a copy: adding changes the cart, which signals back into the model while the
        // toast still needs the name and stock.
        const PosProduct product = m_model->productAt(row);
        if (m_model->isOutOfStock(product))
            return; // an out-of-stock tile takes no taps
        addProductToCart(this, m_deps.cart, product);
    });
    m_stack->addWidget(m_view);
    column->addWidget(m_stack, 1);

    connect(m_images, &ProductImageLoader::changed, m_model, &ProductListModel::imageArrived);
    connect(&m_deps.filter, &ProductFilterController::changed, this, &ProductGrid::onFilterChanged);
    connect(&m_deps.cart, &PosCartController::changed, this, &ProductGrid::onCartChanged);
    connect(&m_deps.products, &PosProductsFeed::changed, this, &ProductGrid::onFeedChanged);
    connect(&m_deps.filtered, &FilteredProducts::changed, this, &ProductGrid::onProductsChanged);
    setFocusProxy(m_search);
    // The filtered list follows the feed (and tells when it changed), so the feed's changes
    // bring only the categories here.
    onFeedChanged();
    // The controllers may have had their state before these connections were made, so each handler
    // is run once by hand.
    onProductsChanged();
    onCartChanged();
    onFilterChanged();
}

ProductGrid::~ProductGrid() = default;

QString ProductGrid::contentState() const
{
    switch (m_stack->currentIndex()) {
    case 0:
        return QStringLiteral("loading");
    case 1:
        return QStringLiteral("error");
    case 2:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("grid");
    }
}

void ProductGrid::onFeedChanged()
{
    // The categories follow the catalogue only, not every keystroke of the search.
    const QStringList categories = m_deps.products.categories();
    if (categories != m_categories) {
        m_categories = categories;
        rebuildChips();
    }
}

// Loading comes before an error, and an error before the products. In the first two states the
// model keeps its old rows, hidden behind the page shown.
void ProductGrid::onProductsChanged()
{
    const PosProductsFeed& feed = m_deps.products;
    if (feed.isLoading()) {
        m_stack->setCurrentIndex(0);
    } else if (feed.error()) {
        m_error->setMessage(posFailureMessage(feed.error()));
        m_stack->setCurrentIndex(1);
    } else {
        // A change of a few products in place redoes only their rows.
        const FilteredProducts& filtered = m_deps.filtered;
        // Without changedKeys, or when updateChanged cannot use them, the full list goes to
        // setProducts, which still looks for the smallest change.
        if (!filtered.changedKeys() || !m_model->updateChanged(*filtered.changedKeys(), filtered.changedProducts()))
            m_model->setProducts(filtered.products());
        m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 2 : 3);
    }
}

void ProductGrid::rebuildChips()
{
    // The old chips stay in the layout until control returns to the event loop. The new ones go in
    // from index 0 and so stand before them, in order.
    for (auto* chip : m_chips)
        chip->deleteLater();
    m_chips.clear();
    const auto add = [this](const QString& label, std::optional<QString> category) {
        auto* chip = new ui::AppChip(label);
        chip->setObjectName(category ? QStringLiteral("category-") + *category : QStringLiteral("category-all"));
        connect(chip, &ui::AppChip::clicked, this,
                [this, category] { m_deps.filter.selectCategory(category); });
        m_chipLayout->insertWidget(static_cast<int>(m_chips.size()), chip);
        m_chips << chip;
    };
    add(t("products.all"), std::nullopt);
    for (const auto& c : m_categories)
        add(c, c);
    // Tab goes from the search through the chips into the grid.
    QWidget* previous = m_trailing;
    for (auto* chip : std::as_const(m_chips)) {
        QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
    QWidget::setTabOrder(previous, m_view);
    // The selected chip has to be marked again, since the chips are new.
    onFilterChanged();
}

void ProductGrid::onFilterChanged()
{
    const ProductFilter& filter = m_deps.filter.state();
    for (int i = 0; i < m_chips.size(); ++i) {
        // Chip 0 stands for all products and chip i for category i - 1. With Drinks and Snacks as
        // categories, choosing Snacks lights chip 2. A chosen category that has left the list
        // lights none.
        const bool selected = i == 0 ? !filter.category.has_value()
                                     : (filter.category && *filter.category == m_categories.value(i - 1));
        m_chips[i]->setSelected(selected);
    }
    updateTrailing();
}

void ProductGrid::updateTrailing()
{
    const bool hasQuery = !m_deps.filter.state().query.isEmpty();
    // An empty scanner function means that this till cannot scan: the button is then disabled,
    // unless there is text for it to clear.
    const bool hasScanner = static_cast<bool>(m_deps.scanner);
    if (hasQuery) {
        m_trailing->setIcon(QStringLiteral("close"));
        m_trailing->setTooltip(t("common.close"));
        m_trailing->setEnabled(true);
    } else {
        m_trailing->setIcon(QStringLiteral("qr_code_scanner"));
        m_trailing->setTooltip(hasScanner ? t("products.scan") : QString());
        m_trailing->setEnabled(hasScanner);
    }
}

void ProductGrid::onCartChanged()
{
    // The whole map is built anew; setCartQuantities finds what differs, so unchanged tiles are
    // not reported.
    QHash<QString, int> quantities;
    for (const auto& line : m_deps.cart.state().lines)
        quantities.insert(line.stockKey(), line.qty);
    m_model->setCartQuantities(std::move(quantities));
}

// Takes the text submitted in the search and the scanner's code alike. The code is looked up in
// the feed's full list, so a chosen category does not hide it; when found, the product goes to the
// cart and the search is emptied for the next one. Otherwise a text is reported as not found if
// the filtered list is empty, and if it is not, the list simply stays on show.
void ProductGrid::submit(const QString& text)
{
    const QList<PosProduct> products = m_deps.products.products();
    const QString code = text.trimmed();
    const QList<PosProduct>& matches = m_deps.filtered.products();
    if (auto found = findByCode(products, code)) {
        addProductToCart(this, m_deps.cart, *found);
        clearSearch();
    } else if (!code.isEmpty() && matches.isEmpty()) {
        ui::showAppToast(this, PosStrings::instance().codeNotFound(code), ui::AppAlertTone::warning, kNotFoundToast);
        // Lets the textChanged handler take this long toast down at the next edit. Selecting the
        // text below does not alter it and so does not count as one.
        m_toldNotFound = true;
        focusSearch();
        // Selected, so the next code from the reader replaces it instead of being added to it.
        m_search->lineEdit()->selectAll();
        return;
    }
    focusSearch();
}

void ProductGrid::clearSearch()
{
    m_search->setText(QString());
    m_deps.filter.search(QString());
}

void ProductGrid::typeAhead(QKeyEvent* key)
{
    // Hands a key to the search field although another widget received it. The old text is
    // selected first, so with tea in the field a typed c leaves just c.
    focusSearch();
    QLineEdit* edit = m_search->lineEdit();
    edit->selectAll();
    // sendEvent delivers before it returns, so the copy can live on the stack.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QApplication::sendEvent(edit, &copy);
}

bool ProductGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Down goes from the search into the results, on the first of them.
    if (watched == m_search->lineEdit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && m_stack->currentWidget() == m_view) {
        // A tile that was current before stays so; only without one does the first row become
        // current. Returning true keeps the key from the line edit.
        m_view->setFocus(Qt::TabFocusReason);
        if (!m_view->currentIndex().isValid())
            m_view->setCurrentIndex(m_model->index(0));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProductGrid::focusSearch()
{
    m_search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void ProductGrid::scan()
{
    const PosScanner scanner = m_deps.scanner;
    if (!scanner)
        return;
    // The grid can be gone by the time a scan ends; the pointer is then null and the code is
    // dropped.
    QPointer<ProductGrid> self(this);
    fireAndForget(
        [](QPointer<ProductGrid> self, PosScanner scanner) -> QCoro::Task<void> {
            // The lambda captures nothing, because its closure ends with this statement while the
            // coroutine runs on. self and scanner are parameters and so are copied into the
            // coroutine's own frame.
            auto scanning = scanner(self.data());
            const std::optional<QString> code = co_await std::move(scanning);
            if (self && code)
                self->submit(*code);
        }(self, scanner),
        QStringLiteral("Barcode scan"));
}

} // namespace tarvo::pos

#include "moc_product_grid.cpp"

#pragma once

#include "core/container.h"
#include "pos/config.h"
#include "pos/keyed_products.h"
#include "pos/records.h"
#include "pos/screens/screen_ports.h"

#include <QAbstractListModel>
#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QNetworkAccessManager;
class QNetworkReply;
class QStackedWidget;

namespace tarvo::ui {
class AppChip;
class AppEmptyState;
class AppField;
class AppIconButton;
} // namespace tarvo::ui

namespace tarvo::pos {

class FilteredProducts;
class PosCartController;
class PosProductsFeed;
class PosSpinner;
class ProductFilterController;

// Product pictures fetched over HTTP: each address is asked once, the decoded pictures are kept
// in a bounded cache, and a failed address is not asked again. Nothing waits: a caller reads what
// is there now and hears `changed` when an address has arrived or failed.
class ProductImageLoader : public QObject {
    Q_OBJECT
public:
    enum class Status { loading, ready, failed };

    // Without a client it makes its own.
    explicit ProductImageLoader(QNetworkAccessManager* client = nullptr, QObject* parent = nullptr);
    ~ProductImageLoader() override;

    // Starts fetching when the address is new; gives the status now.
    Status request(const QString& address);
    // The picture, when it has arrived and is still cached.
    const QImage* image(const QString& address) const;

    static constexpr int kCacheKiB = 64 * 1024;

signals:
    void changed(const QString& address);

private:
    void finished(QNetworkReply* reply, const QString& address);

    QNetworkAccessManager* m_client;
    std::unique_ptr<QNetworkAccessManager> m_own;
    QCache<QString, QImage> m_images;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
};

// The till's image loader, one per container.
extern const Provider<ProductImageLoader> posImageLoaderProvider;

// The products the grid lists, with the quantity of each in the cart. A cart change reports only
// the rows whose quantity changed.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { productRole = Qt::UserRole + 1, cartQtyRole, outOfStockRole, lowStockRole };

    explicit ProductListModel(qint64 lowStockThreshold = PosConfig().lowStockThreshold, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<PosProduct>& products() const { return m_products.list(); }
    const PosProduct& productAt(int row) const { return m_products.list().at(row); }
    // Replaces the list; when every row keeps its product (by stock key) only the rows whose
    // product changed are reported, otherwise the model is reset.
    void setProducts(QList<PosProduct> products);
    // Takes anew the products under the changed stock `keys` where they stand, from `fresh`
    // (as `KeyedProducts::replaceChanged`, the shown products being all it takes) and reports
    // their rows; false, and the model as it was, when they can't all be placed.
    bool updateChanged(const QSet<QString>& keys, const QList<PosProduct>& fresh);
    // Quantities by stock key; rows whose quantity changed are reported, the others are not.
    void setCartQuantities(QHash<QString, int> quantities);
    int cartQtyOf(const PosProduct& product) const { return m_qty.value(product.stockKey()); }
    // The rows showing a picture from this address.
    void imageArrived(const QString& address);

    bool isOutOfStock(const PosProduct& product) const { return product.stock <= 0; }
    bool isLowStock(const PosProduct& product) const
    {
        return product.stock >= 1 && product.stock <= m_lowStockThreshold;
    }

private:
    KeyedProducts m_products;
    QHash<QString, int> m_qty;
    qint64 m_lowStockThreshold;
};

// Draws one product tile: the picture (or its placeholder), stock badges, the cart quantity,
// the name and the price. Pictures come from the loader, never awaited.
class ProductTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductTileDelegate(ProductImageLoader* images, QObject* parent = nullptr);

    void setTileSize(QSize size) { m_tile = size; }
    QSize tileSize() const { return m_tile; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintPicture(QPainter& p, const QWidget* widget, const QRectF& box, const PosProduct& product,
                      bool dimmed) const;

    struct Fonts {
        QFont name, price, badge;
        QFontMetricsF nameMetrics, priceMetrics, badgeMetrics;
        static Fonts make();
    };
    const Fonts& fonts() const;

    QPointer<ProductImageLoader> m_images;
    QSize m_tile{160, 150};
    mutable std::optional<Fonts> m_fonts;
};

// The grid of tiles: floor(width / 170) columns held between 2 and 6, tiles 150 high, 10 apart
// and 12 from the edges. Enter or Space adds the current tile like a tap.
class ProductGridView : public QListView {
    Q_OBJECT
public:
    explicit ProductGridView(QWidget* parent = nullptr);

    static int columnsFor(int width);
    int columns() const { return m_columns; }
    ProductTileDelegate* tileDelegate() const { return m_delegate; }
    void setTileDelegate(ProductTileDelegate* delegate);

    static constexpr int kTileHeight = 150;
    static constexpr int kGap = 10;
    static constexpr int kEdge = 12;

signals:
    void productChosen(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayoutTiles();

    ProductTileDelegate* m_delegate = nullptr;
    int m_columns = 2;
};

// Adds one unit of `product` to the cart and tells the result in a toast.
void addProductToCart(QWidget* context, PosCartController& cart, const PosProduct& product);

// The product side of the till: the search field (which also takes barcodes from a keyboard-style
// reader), the category chips and the grid of products.
class ProductGrid : public QWidget {
    Q_OBJECT
public:
    // What the grid uses; each part outlives it.
    struct Deps {
        PosProductsFeed& products;
        FilteredProducts& filtered;
        ProductFilterController& filter;
        PosCartController& cart;
        ProductImageLoader& images;
        qint64 lowStockThreshold = PosConfig().lowStockThreshold;
        // The host's camera scanner; none when empty.
        PosScanner scanner;
    };

    explicit ProductGrid(Deps deps, QWidget* parent = nullptr);
    ~ProductGrid() override;

    ui::AppField* searchField() const { return m_search; }
    ProductGridView* view() const { return m_view; }
    ProductListModel* model() const { return m_model; }
    // The content now shown: "loading", "error", "empty" or "grid".
    QString contentState() const;
    // Code entry: a barcode or SKU adds its product, as does a search that finds one product alone;
    // anything else only searches. A text that finds nothing is told and left selected.
    void submit(const QString& text);
    void focusSearch();
    // Empties the search and its filter (after a sale).
    void clearSearch();
    // A key typed elsewhere that starts a code: the search takes it, replacing what it held.
    void typeAhead(QKeyEvent* key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFeedChanged();
    void onProductsChanged();
    void onFilterChanged();
    void onCartChanged();
    void rebuildChips();
    void updateTrailing();
    void scan();

    Deps m_deps;
    ProductListModel* m_model;
    ProductImageLoader* m_images;
    ui::AppField* m_search;
    ui::AppIconButton* m_trailing;
    QWidget* m_chipRow;
    QHBoxLayout* m_chipLayout;
    QList<ui::AppChip*> m_chips;
    QStringList m_categories;
    QStackedWidget* m_stack;
    bool m_toldNotFound = false;
    PosSpinner* m_spinner;
    ui::AppEmptyState* m_error;
    ui::AppEmptyState* m_empty;
    ProductGridView* m_view;
};

} // namespace tarvo::pos

/*
 * Offers a list of actions for a control in an overlay and returns the id of the chosen one. A
 * click on the button runs open, which awaits showRowMenu; that places a RowMenu at the button's
 * rectangle. A clicked entry makes the menu emit chosen, which closes the overlay with the id, and
 * open then resumes and emits the id from the button. An empty result emits nothing.
 */
#include "ui/row_menu.h"

#include "core/async.h"
#include "core/error.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarvo::ui {

namespace {
constexpr int kEntryHeight = 44;
constexpr int kIconSize = 20;
} // namespace

RowMenuEntry::RowMenuEntry(const RowMenuItem& item, QWidget* parent) : InkWidget(parent), m_item(item)
{
    setObjectName(QStringLiteral("row-menu-") + item.id);
    setAccessibleName(item.label);
    setFixedHeight(kEntryHeight);
    refreshFocusPolicy();
}


QFont RowMenuEntry::font() const
{
    return textStyles().bodyMedium.font();
}

QColor RowMenuEntry::textColor() const
{
    const auto& tokens = tokensFor(this);
    return m_item.destructive ? tokens.destructive : tokens.popoverForeground;
}

// A label 80.3 pixels wide with an icon needs 16 + 32 + 80.3 + 24 = 152.3, rounded up to 153.
// Painting keeps only 16 pixels free on the right, so the label has a little room to spare.
QSize RowMenuEntry::sizeHint() const
{
    const double text = QFontMetricsF(font()).horizontalAdvance(m_item.label);
    const int icon = m_item.icon.isEmpty() ? 0 : kIconSize + 12;
    return QSize(static_cast<int>(std::ceil(16 + icon + text + 24)), kEntryHeight);
}

void RowMenuEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintInk(p);
    double x = 16;
    if (!m_item.icon.isEmpty()) {
        paintIcon(p, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), m_item.icon, textColor(), kIconSize);
        x += kIconSize + 12;
    }
    p.setFont(font());
    p.setPen(textColor());
    p.drawText(QRectF(x, 0, width() - x - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, m_item.label);
}

RowMenu::RowMenu(const QList<RowMenuItem>& items, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("row-menu"));
    setMinimumWidth(kMinWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    for (const RowMenuItem& item : items) {
        auto* entry = new RowMenuEntry(item);
        // Lets the menu see an entry's key presses first, since moving between entries takes the
        // whole list.
        entry->installEventFilter(this);
        // The id is copied into the handler, as the list passed in may be gone by the time of a
        // click.
        connect(entry, &RowMenuEntry::clicked, this, [this, id = item.id] { emit chosen(id); });
        column->addWidget(entry);
        m_entries.append(entry);
    }
}

bool RowMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The pointer is only compared with the entries, and anything else gives -1 and falls
        // through to the base class.
        const auto at = m_entries.indexOf(static_cast<RowMenuEntry*>(watched));
        if (at >= 0 && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            const auto n = m_entries.size();
            // Wraps around at both ends. In C++ a negative remainder stays negative, so n is added
            // before the second division: with three entries, Up from entry 0 gives -1, then 2,
            // the last one.
            const auto next = ((key == Qt::Key_Down ? at + 1 : at - 1) % n + n) % n;
            m_entries[next]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RowMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    p.fillPath(shape, tokensFor(this).popover);
    p.setPen(QPen(tokensFor(this).border, 1));
    p.drawPath(shape);
}

QCoro::Task<std::optional<QString>> showRowMenu(QWidget* anchor, QList<RowMenuItem> items)
{
    if (!anchor || !anchor->window())
        throw ArgumentError(QStringLiteral("A menu needs the control it belongs to"), QStringLiteral("anchor"),
                            QStringLiteral("null"));
    // The anchor's corner is mapped into window coordinates, so the rectangle is relative to the
    // window and not to the anchor's parent.
    auto showing = showRowMenu(anchor, QRect(anchor->mapTo(anchor->window(), QPoint(0, 0)), anchor->size()), std::move(items));
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<QString>> showRowMenu(QWidget* context, QRect anchor, QList<RowMenuItem> items)
{
    if (!context || !context->window())
        throw ArgumentError(QStringLiteral("A menu needs the control it belongs to"), QStringLiteral("context"),
                            QStringLiteral("null"));
    OverlayOptions options;
    options.placement = OverlayPlacement::anchored;
    options.anchor = anchor;
    options.insets = QMargins(8, 8, 8, 8);
    options.maxWidth = 320;
    options.objectName = QStringLiteral("row-menu-route");
    // The builder holds its own copy of the items and so doesn't depend on this function's
    // parameter.
    std::function<QWidget*(RouteCloser<QString>)> build = [items](RouteCloser<QString> closer) -> QWidget* {
        auto* menu = new RowMenu(items);
        // With the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(menu, &RowMenu::chosen, menu, [closer](const QString& id) { closer.close(id); });
        return menu;
    };
    auto showing = showOverlay<QString>(context, std::move(build), options);
    co_return co_await std::move(showing);
}

RowMenuButton::RowMenuButton(QList<RowMenuItem> items, const QString& tooltip, QWidget* parent)
    : AppIconButton(QStringLiteral("more_vert"), AppIconButtonVariant::ghost, parent), m_items(std::move(items))
{
    setObjectName(QStringLiteral("row-menu-button"));
    setTooltip(tooltip);
    // While one menu is open, further clicks do nothing.
    connect(this, &AppIconButton::clicked, this, [this] {
        if (!m_open)
            fireAndForget(open(), QStringLiteral("Opening a row's menu"));
    });
}

QCoro::Task<void> RowMenuButton::open()
{
    // The button may be destroyed while the menu is open, for example along with its row. The
    // guard is therefore checked after the wait, before any member is touched.
    AliveGuard alive(this);
    m_open = true;
    auto showing = showRowMenu(this, m_items);
    const std::optional<QString> choice = co_await std::move(showing);
    if (!alive)
        co_return;
    // Reset before the signal goes out, so a listener already finds the button ready to open
    // again.
    m_open = false;
    if (choice)
        emit chosen(*choice);
}

} // namespace tarvo::ui

#include "moc_row_menu.cpp"

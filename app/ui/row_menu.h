#pragma once

#include "ui/app_icon_button.h"
#include "ui/ink_widget.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarvo::ui {

// One action of a row's popup menu.
struct RowMenuItem {
    QString id;
    QString label;
    QString icon;             // empty for none
    bool destructive = false; // drawn in the destructive colour
};

// One line of the popup menu.
class RowMenuEntry : public InkWidget {
    Q_OBJECT
public:
    RowMenuEntry(const RowMenuItem& item, QWidget* parent = nullptr);
    const RowMenuItem& item() const { return m_item; }
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    RowMenuItem m_item;
};

// The popup panel that lists a row's actions. Up and Down move between them; Enter chooses.
class RowMenu : public QWidget {
    Q_OBJECT
public:
    explicit RowMenu(const QList<RowMenuItem>& items, QWidget* parent = nullptr);
    const QList<RowMenuEntry*>& entries() const { return m_entries; }

    static constexpr int kMinWidth = 180;

signals:
    void chosen(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<RowMenuEntry*> m_entries;
};

// Shows the actions as a popup menu under `anchor` (above it when there is no room below) and
// completes with the chosen action's id, or nothing when the menu is dismissed (a tap outside,
// Escape).
[[nodiscard]] QCoro::Task<std::optional<QString>> showRowMenu(QWidget* anchor, QList<RowMenuItem> items);
// The same under `anchor`, a rectangle in the coordinates of `context`'s window (the end button
// of a list's row, say).
[[nodiscard]] QCoro::Task<std::optional<QString>> showRowMenu(QWidget* context, QRect anchor, QList<RowMenuItem> items);

// The "more" button at the end of a list row: opens the row's popup menu and emits chosen with
// the action picked.
class RowMenuButton : public AppIconButton {
    Q_OBJECT
public:
    RowMenuButton(QList<RowMenuItem> items, const QString& tooltip, QWidget* parent = nullptr);

    void setItems(QList<RowMenuItem> items) { m_items = std::move(items); }
    const QList<RowMenuItem>& items() const { return m_items; }
    bool isOpen() const { return m_open; }

signals:
    void chosen(const QString& id);

private:
    [[nodiscard]] QCoro::Task<void> open();

    QList<RowMenuItem> m_items;
    bool m_open = false;
};

} // namespace tarvo::ui

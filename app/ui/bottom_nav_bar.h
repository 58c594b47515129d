#pragma once

#include "ui/ink_widget.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace tarvo::ui {

class AppText;
class BadgedIcon;

// One entry of the bottom navigation bar.
struct NavBarEntry {
    QString id;
    QString icon;
    QString label;
};

// One entry as drawn: its badged icon over its label; the selected one sits on an indicator.
class NavBarItem : public InkWidget {
    Q_OBJECT
public:
    NavBarItem(const NavBarEntry& entry, QWidget* parent = nullptr);

    const NavBarEntry& entry() const { return m_entry; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setBadge(std::optional<int> count);
    BadgedIcon* icon() const { return m_icon; }
    AppText* label() const { return m_label; }

    void addAccessibleState(QAccessible::State& state) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kIndicatorWidth = 56;
    static constexpr int kIndicatorHeight = 32;

protected:
    double inkRadius() const override { return 16; }
    QPainterPath inkShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF indicatorRect() const;
    void refresh();

    NavBarEntry m_entry;
    bool m_selected = false;
    BadgedIcon* m_icon;
    AppText* m_label;
};

// The bar along the bottom of a window with a few top-level destinations: each entry shows its
// icon with an optional count badge and its label; choosing one (a click, Enter or Space, or the
// arrow keys between entries) selects it and emits currentChanged.
class BottomNavBar : public QWidget {
    Q_OBJECT
public:
    explicit BottomNavBar(QWidget* parent = nullptr);

    // Replaces the entries; the selection is kept, clamped to the new entries.
    void setEntries(const QList<NavBarEntry>& entries);
    int count() const { return int(m_items.size()); }
    NavBarItem* item(int index) const;
    int indexOf(const QString& id) const;

    int currentIndex() const { return m_current; }
    // Selects without emitting currentChanged (for the owner); clamped to the entries.
    void setCurrentIndex(int index);
    void setBadge(int index, std::optional<int> count);

    static constexpr int kHeight = 64;

signals:
    // The user chose an entry.
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int index);

    QHBoxLayout* m_row;
    QList<NavBarItem*> m_items;
    int m_current = 0;
};

} // namespace tarvo::ui

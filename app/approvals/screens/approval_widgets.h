#pragma once

#include "ui/ink_widget.h"
#include "ui/overlay_route.h"

#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tarvo::ui {
class AppText;
} // namespace tarvo::ui

// The small building blocks the approval screens lay their pages out with, on the design
// system's tokens and components.

namespace tarvo::approvals {

// The room left and right of the lines of a page.
inline constexpr int kLineInset = 16;

// A round mark at the start of a line: a Material icon, or a short text (a step's number) in a
// tinted circle.
class LeadingMark : public QWidget {
    Q_OBJECT
public:
    static LeadingMark* icon(const QString& name, QWidget* parent = nullptr);
    static LeadingMark* badge(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool isBadge() const { return m_badge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LeadingMark(QString text, bool badge, QWidget* parent);
    QString m_text;
    bool m_badge;
};

// One line of a list: an optional leading mark, a title and an optional subtitle (both wrap, as
// plain text), and at its end a short text or a control. Dense lines are tighter.
class InfoLine : public QWidget {
    Q_OBJECT
public:
    InfoLine(const QString& title, const QString& subtitle = QString(), QWidget* parent = nullptr);
    void setLeading(LeadingMark* mark);
    void setTrailingText(const QString& text);
    // A control at the line's end; the line owns it.
    void setTrailing(QWidget* trailing);
    void setDense(bool dense);
    // The room left and right of the line (kLineInset by default; 0 inside a padded panel).
    void setInset(int inset);

    QString title() const;
    QString subtitle() const;
    QString trailingText() const;
    LeadingMark* leading() const { return m_leading; }
    QWidget* trailing() const { return m_trailing; }

private:
    QHBoxLayout* m_row;
    LeadingMark* m_leading = nullptr;
    ui::AppText* m_title;
    ui::AppText* m_subtitle;
    ui::AppText* m_trailingText = nullptr;
    QWidget* m_trailing = nullptr;
    int m_inset = kLineInset;
    bool m_dense = false;
};

// A row with a check box and a title after it. A tap anywhere on it (or Enter, Return, Space)
// ticks or clears it and emits toggled with the new state.
class CheckLine : public ui::InkWidget {
    Q_OBJECT
public:
    CheckLine(const QString& title, bool checked, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    // Sets the state without emitting toggled.
    void setChecked(bool checked);
    QString title() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleState(QAccessible::State& state) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void toggled(bool checked);

protected:
    double inkRadius() const override { return 8; }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF boxRect() const;
    int textWidth(int width) const;

    bool m_checked;
    ui::AppText* m_title;
};

// A heading over a part of a page (its text is the AppText "approval-heading"), `inset` from the
// page's sides.
QWidget* sectionHeading(const QString& text, int inset = kLineInset, QWidget* parent = nullptr);
// A thin line across a column.
QWidget* divider(QWidget* parent = nullptr);

// The panel of a dialog of the section: a title, a column for the content and a row of actions at
// its end, on the popover surface. It scrolls when it does not fit.
class DialogPanel : public QWidget {
    Q_OBJECT
public:
    DialogPanel(const QString& name, const QString& title, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }
    void addAction(QWidget* action);
    QSize sizeHint() const override;

    static constexpr int kWidth = 440;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
    QHBoxLayout* m_actions;
};

// A page's scrolling column: no frame, no sideways scrolling, on the page's own background.
QScrollArea* pageScroll(const QString& name);
// A new column of lines (no spacing, `top` and `bottom` room) for replaceScrolled().
QVBoxLayout* linesColumn(int top, int bottom);
// Puts the column that `lines` lays out in the scroll area in place of what it showed, keeping
// how far it was scrolled.
void replaceScrolled(QScrollArea* scroll, QVBoxLayout* lines);

// How a dialog of the section sits over the window: centred, at most DialogPanel::kWidth wide.
ui::OverlayOptions dialogOverlay(const QString& name);

// Lays its items out in rows from the trailing edge, wrapping onto further rows when the width
// does not suffice (an action bar whose buttons may not fit on one line).
class WrapRowLayout : public QLayout {
public:
    explicit WrapRowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~WrapRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
};

} // namespace tarvo::approvals

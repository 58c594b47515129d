#pragma once

#include <QString>
#include <QWidget>

class QStackedLayout;

namespace tarvo::ui {
class AppText;
class ExtendedFab;
class TileListView;
} // namespace tarvo::ui

namespace tarvo::approvals {

// The message of an empty list: the text (the AppText "approval-empty") centred, with a margin,
// in place of the list.
QWidget* emptyMessage(const QString& text, QWidget* parent = nullptr);

// A tab's body with its main button (adding a flow, naming a delegate) at the bottom right, shown
// whatever the body shows: the list, the empty message or the error view. The button stands
// under the list rather than over it, so it never hides the list's last line.
QWidget* withMainButton(QWidget* body, ui::ExtendedFab* button, QWidget* parent = nullptr);
// The main button of a tab: the extended action button, with its icon.
ui::ExtendedFab* mainButton(const QString& icon, const QString& label, const QString& name);

// A list of tile rows or, when it has none, the message in its place.
class ListOrEmpty : public QWidget {
    Q_OBJECT
public:
    ListOrEmpty(const QString& emptyText, QWidget* parent = nullptr);
    ui::TileListView* list() const { return m_list; }
    // Shows the list, or the message when `rows` is 0.
    void showList(int rows);
    bool showsEmpty() const;

private:
    QStackedLayout* m_stack;
    ui::TileListView* m_list;
    QWidget* m_empty;
};

} // namespace tarvo::approvals

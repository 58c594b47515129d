#pragma once

#include "person_ui/list_parts.h"
#include "ui/tile_list_view.h"
#include "ui/watched.h"

#include <functional>

namespace tarvo::person_ui {

// A watched view's content that is one keyed record list: `rows` turns each answer into the rows
// to show, and the list puts them in place of the rows it shows (see ui::TileListView::showRows).
template <typename T>
class RecordListContent : public ui::WatchedContent<T> {
public:
    using Rows = std::function<QList<ui::KeyedRow>(const T& value)>;

    RecordListContent(const QString& name, Rows rows, QWidget* parent = nullptr, int bottomGap = 24)
        : ui::WatchedContent<T>(parent), m_rows(std::move(rows))
    {
        this->setObjectName(name);
        m_list = recordList(this, name + QStringLiteral("-list"), bottomGap);
    }
    void showValue(const T& value) override { m_list->showRows(m_rows(value)); }
    ui::TileListView* list() const { return m_list; }

private:
    Rows m_rows;
    ui::TileListView* m_list;
};

} // namespace tarvo::person_ui

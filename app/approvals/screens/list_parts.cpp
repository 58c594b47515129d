/*
 * Builds the shared layout pieces of the list screens: a centred message, a frame that sets a
 * button below a body, and a widget that swaps a list for that message. ListOrEmpty creates both
 * of its pages once and keeps them in a stacked layout, so switching only changes which page is
 * current and the list widget survives while hidden. Its message page comes from the same function
 * that callers can use alone.
 */
#include "approvals/screens/list_parts.h"

#include "ui/extended_fab.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/tile_list_view.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::approvals {

QWidget* emptyMessage(const QString& text, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(32, 32, 32, 32);
    column->addStretch(1);
    auto* message = new ui::AppText(text, ui::textStyles().bodyLarge, &theme::ColorTokens::mutedForeground);
    message->setObjectName(QStringLiteral("approval-empty"));
    message->setWrap(true);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(message);
    column->addStretch(1);
    return holder;
}

QWidget* withMainButton(QWidget* body, ui::ExtendedFab* button, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch of 1 gives the body the spare height, so the footer keeps its own height at the
    // bottom.
    column->addWidget(body, 1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(ui::ExtendedFab::kMargin, 0, ui::ExtendedFab::kMargin, ui::ExtendedFab::kMargin);
    footer->addStretch(1);
    footer->addWidget(button);
    column->addLayout(footer);
    return holder;
}

ui::ExtendedFab* mainButton(const QString& icon, const QString& label, const QString& name)
{
    auto* button = new ui::ExtendedFab(icon, label);
    button->setObjectName(name);
    return button;
}

ListOrEmpty::ListOrEmpty(const QString& emptyText, QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_list = new ui::TileListView;
    m_empty = emptyMessage(emptyText);
    // The first widget added to a stacked layout becomes current, so the list shows until showList
    // gets a count of 0 or less.
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    setFocusProxy(m_list);
}

void ListOrEmpty::showList(int rows)
{
    m_stack->setCurrentWidget(rows > 0 ? static_cast<QWidget*>(m_list) : static_cast<QWidget*>(m_empty));
}

bool ListOrEmpty::showsEmpty() const
{
    return m_stack->currentWidget() == m_empty;
}

} // namespace tarvo::approvals

#include "moc_list_parts.cpp"

/*
 * The constructor nests three levels once: the scroll area holds a canvas, the canvas keeps the
 * margins, and the content widget sits between stretches inside it. Callers then add widgets only
 * to the content's column.
 */
#include "ui/scroll_column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::ui {

ScrollColumn::ScrollColumn(int maxWidth, int margin, bool centreVertically, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scroll-column"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setProperty("tarvoBare", true);
    viewport()->setAutoFillBackground(false);

    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("scroll-column-canvas"));
    canvas->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(canvas);
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->setSpacing(0);
    if (centreVertically)
        outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("scroll-column-content"));
    if (maxWidth > 0)
        m_content->setMaximumWidth(maxWidth);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The factor 1000 against 1 on each side gives the content nearly all the width until it meets
    // its maximum. The rest is then split evenly: 1000 pixels with a maximum of 600 leaves 200 on
    // each side.
    row->addWidget(m_content, 1000);
    row->addStretch(1);
    outer->addLayout(row);
    // Takes the spare height, which keeps a short column at the top. With the leading stretch,
    // both have factor 1 and the column is centred.
    outer->addStretch(1);
    setWidget(canvas);
}

} // namespace tarvo::ui

#include "moc_scroll_column.cpp"

/*
 * Passes the content widget's own size wishes on to the surrounding layout, so that scrolling
 * starts only when the layout grants less height than the content asked for.
 */
#include "ui/fit_scroll_area.h"

namespace tarvo::ui {

FitScrollArea::FitScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setProperty("tarvoBare", true);
    viewport()->setAutoFillBackground(false);
}

QSize FitScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    return widget()->sizeHint();
}

int FitScrollArea::heightForWidth(int width) const
{
    if (!widget())
        return 0;
    // Content whose height does not depend on its width answers with its hint's height.
    return widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : widget()->sizeHint().height();
}

} // namespace tarvo::ui

#include "moc_fit_scroll_area.cpp"

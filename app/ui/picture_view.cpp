/*
 * Shows an image centred in its widget, shrunk to fit but never enlarged. The place is worked out
 * anew at each paint, so resizing needs no stored geometry.
 */
#include "ui/picture_view.h"

#include <QPainter>

namespace tarvo::ui {

PictureView::PictureView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 120);
}

void PictureView::setImage(QImage image)
{
    m_image = std::move(image);
    // The size hint follows the image, so layouts must ask again; update() alone would only
    // repaint.
    updateGeometry();
    update();
}

QRect PictureView::pictureRect() const
{
    if (m_image.isNull())
        return QRect();
    QSize size = m_image.size();
    // An 800 x 400 image in a 400 x 400 widget becomes 400 x 200, placed at 0, 100.
    if (size.width() > width() || size.height() > height())
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QSize PictureView::sizeHint() const
{
    return m_image.isNull() ? QSize(240, 240) : m_image.size().boundedTo(QSize(480, 480));
}

void PictureView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), m_image);
}

} // namespace tarvo::ui

#include "moc_picture_view.cpp"

#pragma once

#include <QImage>
#include <QWidget>

namespace tarvo::ui {

// A picture (a photo, say) drawn as large as it fits, its aspect kept, centred; never larger than
// it is.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QImage image = QImage(), QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(QImage image);
    // Where the picture is drawn now.
    QRect pictureRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

} // namespace tarvo::ui

#pragma once

#include <QWidget>

namespace tarvo::ui {

// A thin horizontal rule in the border colour, with room above and below it, between the parts
// of a page or a card.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(int gap = 8, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(1, 1 + 2 * m_gap); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_gap;
};

} // namespace tarvo::ui

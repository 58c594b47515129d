#pragma once

#include <QScrollArea>

namespace tarvo::ui {

// A scroll area as tall as its content wants, so an overlay panel can grow with it and scroll
// only beyond the room it has.
class FitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FitScrollArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
};

} // namespace tarvo::ui

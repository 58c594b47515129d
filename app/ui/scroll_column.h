#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tarvo::ui {

// A page's scrolling column: its content at most `maxWidth` wide (0: the whole width), centred,
// with `margin` around it. Widgets go into column(). With `centreVertically` a short column sits
// in the middle of the page instead of at its top.
class ScrollColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollColumn(int maxWidth = 0, int margin = 24, bool centreVertically = false, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return m_column; }
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
    QVBoxLayout* m_column;
};

} // namespace tarvo::ui

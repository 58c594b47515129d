#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tarvo::ui {
class AppIconButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::till {

// The frame of the till's own pages: a title bar (with a back arrow when asked) and, below it,
// a body column centred at most `maxWidth` wide with a 24-pixel margin, scrolling when it does
// not fit.
class TillPageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 64;
    static constexpr int kMargin = 24;
    static constexpr int kBodyWidth = 480;

    TillPageFrame(const QString& title, bool backArrow, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return m_body; }
    ui::AppText* title() const { return m_title; }
    // Null without a back arrow.
    ui::AppIconButton* backButton() const { return m_back; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui::AppText* m_title;
    ui::AppIconButton* m_back = nullptr;
    QVBoxLayout* m_body;
};

} // namespace tarvo::till

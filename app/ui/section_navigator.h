#pragma once

#include <QWidget>

class QStackedWidget;

namespace tarvo::ui {

// The pages of one section of an app: its root page and the pages pushed over it, one shown at a
// time. Back (the Back key, or Escape that no control inside took) pops the top page; the root
// page is never popped. Pages that implement RouteAware are told whether they are on top. A page
// finds its navigator with of().
class SectionNavigator : public QWidget {
    Q_OBJECT
public:
    explicit SectionNavigator(QWidget* root, QWidget* parent = nullptr);

    // The navigator that holds `widget`, or null.
    static SectionNavigator* of(const QWidget* widget);

    QWidget* root() const;
    QWidget* current() const;
    int depth() const;
    // Shows `page` on top; the navigator owns it.
    void push(QWidget* page);
    // Removes and deletes the top page; false (and nothing happens) when only the root is left.
    bool pop();
    // Pops every page over the root.
    void popToRoot();

signals:
    void currentChanged(QWidget* page);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void announce(QWidget* previous);

    QStackedWidget* m_stack;
};

} // namespace tarvo::ui

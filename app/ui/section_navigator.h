#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace tarvo::ui {

class AppBar;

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

    // A way out of the root page, back to whatever shows the section (a list of pages, say). The
    // first bar of the root page offers it as that bar's back button; an empty `exit` takes it
    // away again.
    void setExit(const QString& tooltip, std::function<void()> exit);
    bool hasExit() const { return bool(m_exit); }
    QString exitTooltip() const { return m_exitTooltip; }
    // Whether a bar of the root page shows the way out now.
    bool exitOffered() const { return !m_exitBar.isNull(); }

signals:
    void currentChanged(QWidget* page);
    void exitOfferedChanged(bool offered);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class AppBar;
    // The bar of the root page that offers the way out; the bar tells when it takes or drops it.
    void setExitBar(AppBar* bar);
    void leave();
    void announce(QWidget* previous);

    QStackedWidget* m_stack;
    std::function<void()> m_exit;
    QString m_exitTooltip;
    QPointer<AppBar> m_exitBar;
    QMetaObject::Connection m_exitBarGone;

public:
    ~SectionNavigator() override;
};

} // namespace tarvo::ui

/*
 * Keeps the pages in a stacked widget where index 0 is the root and the last index is the top
 * page. Pushing and popping change the stack first and then call announce(), which updates
 * route-aware pages and emits currentChanged. Separately, setExit() stores a callback for leaving
 * the root page, setExitBar() tracks the bar that offers it, and leave() queues the callback.
 */
#include "ui/section_navigator.h"

#include "ui/app_bar.h"
#include "ui/router.h"

#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo::ui {

SectionNavigator::SectionNavigator(QWidget* root, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("section-navigator"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_stack->addWidget(root);
    if (auto* aware = dynamic_cast<RouteAware*>(root))
        aware->setRouteCurrent(true);
}

SectionNavigator* SectionNavigator::of(const QWidget* widget)
{
    // The search starts at the widget itself and goes up, so with nested navigators the nearest
    // one wins.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<SectionNavigator*>(const_cast<QWidget*>(w)))
            return navigator;
    }
    return nullptr;
}

QWidget* SectionNavigator::root() const
{
    return m_stack->widget(0);
}

QWidget* SectionNavigator::current() const
{
    return m_stack->currentWidget();
}

int SectionNavigator::depth() const
{
    return m_stack->count();
}

void SectionNavigator::push(QWidget* page)
{
    // Read before the stack changes; afterwards current() would already be the new page.
    QWidget* previous = current();
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    announce(previous);
    page->setFocus(Qt::OtherFocusReason);
}

bool SectionNavigator::pop()
{
    if (m_stack->count() <= 1)
        return false;
    QWidget* top = current();
    // removeWidget() takes the page out of the stack without deleting it. It is therefore hidden
    // here and deleted later, which lets a handler of that page call pop() and still return.
    m_stack->removeWidget(top);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    top->hide();
    top->deleteLater();
    announce(nullptr);
    if (QWidget* now = current())
        now->setFocus(Qt::OtherFocusReason);
    return true;
}

void SectionNavigator::popToRoot()
{
    // Every step is a full pop, so a depth of 4 emits currentChanged three times.
    while (pop()) {
    }
}

// The QWidget destructor deletes the pages after this class's members are gone, so a bar's
// destroyed signal must no longer reach the lambda that writes m_exitBar.
SectionNavigator::~SectionNavigator()
{
    // The root page's bar goes with the pages below; it has nothing left to tell this navigator.
    disconnect(m_exitBarGone);
}

void SectionNavigator::setExit(const QString& tooltip, std::function<void()> exit)
{
    m_exitTooltip = tooltip;
    m_exit = std::move(exit);
    if (m_exitBar && !m_exit) {
        // The pointer is copied because setExitBar(nullptr) clears m_exitBar before the bar is
        // told to drop its button.
        AppBar* bar = m_exitBar;
        setExitBar(nullptr);
        bar->dropExit();
    }
    // The root page's first bar, when it is already there, offers (or drops) the way out now.
    if (QWidget* first = root())
        if (auto* bar = first->findChild<AppBar*>())
            bar->offerExit();
}

void SectionNavigator::setExitBar(AppBar* bar)
{
    if (m_exitBar == bar)
        return;
    // Without this, the end of a former bar would clear the pointer to its successor.
    disconnect(m_exitBarGone);
    m_exitBar = bar;
    if (bar)
        m_exitBarGone = connect(bar, &QObject::destroyed, this, [this] {
            m_exitBar = nullptr;
            emit exitOfferedChanged(false);
        });
    emit exitOfferedChanged(bar != nullptr);
}

void SectionNavigator::leave()
{
    if (!m_exit)
        return;
    // Later, so that the bar whose button asked is not taken away under its own click.
    std::function<void()> exit = m_exit;
    // The callback is copied, so a later setExit() does not change a queued call. With this
    // navigator as context, the call is dropped if the navigator dies first.
    QMetaObject::invokeMethod(this, [exit] { exit(); }, Qt::QueuedConnection);
}

void SectionNavigator::announce(QWidget* previous)
{
    if (auto* aware = dynamic_cast<RouteAware*>(previous))
        aware->setRouteCurrent(false);
    if (auto* aware = dynamic_cast<RouteAware*>(current()))
        aware->setRouteCurrent(true);
    emit currentChanged(current());
}

void SectionNavigator::keyPressEvent(QKeyEvent* event)
{
    // At the root the key is passed on, so a parent widget can still handle it.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && depth() > 1) {
        pop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarvo::ui

#include "moc_section_navigator.cpp"

#include "ui/section_navigator.h"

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
    while (pop()) {
    }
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
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && depth() > 1) {
        pop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarvo::ui

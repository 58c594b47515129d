/*
 * Connects widgets that implement AccessibleComponent to Qt's accessibility layer. Qt passes an
 * object to the factory, which wraps a matching widget in an adapter, and the adapter asks the
 * component again on each query for actions or state. Only the role is read once, when the adapter
 * is built.
 */
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

namespace tarvo::ui {

namespace {

class ComponentAccessible : public QAccessibleWidget {
public:
    ComponentAccessible(QWidget* widget, AccessibleComponent* component)
        : QAccessibleWidget(widget, component->accessibleRole()), m_component(component)
    {
    }

    QStringList actionNames() const override
    {
        return m_component->offersPress() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override
    {
        // The offer is checked again because the component may have stopped taking presses since
        // the action names were read.
        if (name == pressAction() && m_component->offersPress())
            m_component->accessiblePress();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        m_component->addAccessibleState(s);
        return s;
    }

private:
    AccessibleComponent* m_component;
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // AccessibleComponent is not a QObject, so this casts across to the widget's other base class.
    // Null means that the widget does not describe itself, and Qt goes on to its other factories.
    auto* component = dynamic_cast<AccessibleComponent*>(object);
    if (!component)
        return nullptr;
    return new ComponentAccessible(static_cast<QWidget*>(object), component);
}

} // namespace

void installAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace tarvo::ui

#include "ui/accessibility.h"

#include "ui/app_text.h"
#include "ui/badges.h"
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/ink_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace tarvo::ui {

namespace {

class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(InkWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override
    {
        return ink()->acceptsTaps() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            ink()->activate();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (!ink()->acceptsTaps())
            s.disabled = true;
        if (auto* button = qobject_cast<const AppButton*>(ink()); button && button->isLoading())
            s.busy = true;
        if (auto* chip = qobject_cast<const AppChip*>(ink())) {
            s.checkable = true;
            s.checked = chip->isSelected();
        }
        if (auto* row = qobject_cast<const OptionRow*>(ink())) {
            s.selectable = true;
            s.selected = row->isSelected();
        }
        return s;
    }

private:
    InkWidget* ink() const { return static_cast<InkWidget*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* ink = qobject_cast<InkWidget*>(widget))
        return new PressableAccessible(ink);
    if (qobject_cast<AppText*>(widget) || qobject_cast<StatusBadge*>(widget) || qobject_cast<CountBadge*>(widget)
        || qobject_cast<AppAvatar*>(widget))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    if (qobject_cast<AppSegmented*>(widget))
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace tarvo::ui

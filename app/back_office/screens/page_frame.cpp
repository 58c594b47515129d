/*
 * Puts a bar and a scroll area on a bare page widget and returns the inner column, so callers add
 * content there and not to the page's own layout.
 */
#include "back_office/screens/page_frame.h"

#include "back_office/back_office_strings.h"
#include "ui/app_bar.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include <QVBoxLayout>

namespace tarvo::back_office {

QVBoxLayout* framePage(QWidget* page, const QString& title)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::AppBar(title);
    bar->setObjectName(QStringLiteral("page-bar"));
    bar->setBackButton(true, tBackOffice(QStringLiteral("page.back")));
    // The pop is queued, so it runs after the bar's signal has returned; outside a navigator the
    // button does nothing.
    QObject::connect(bar, &ui::AppBar::backRequested, page, [page] {
        if (ui::SectionNavigator* navigator = ui::SectionNavigator::of(page))
            QMetaObject::invokeMethod(navigator, [navigator] { navigator->pop(); }, Qt::QueuedConnection);
    });
    outer->addWidget(bar);
    auto* scroll = new ui::ScrollColumn(640, 24);
    outer->addWidget(scroll, 1);
    scroll->column()->setSpacing(16);
    return scroll->column();
}

} // namespace tarvo::back_office

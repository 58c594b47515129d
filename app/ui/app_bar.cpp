/*
 * Lays out a page's top bar and decides what its one back button does. The button serves either
 * the page, through setBackButton, or the section's exit, which offerExit claims when the bar is
 * shown. m_pageBack and m_exitBack record which of the two holds it, and the page's own button
 * wins.
 */
#include "ui/app_bar.h"

#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"

#include <QHBoxLayout>

namespace tarvo::ui {

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app-bar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 0, 12, 0);
    m_row->setSpacing(8);
    m_back = new AppIconButton(QStringLiteral("arrow_back"));
    m_back->setObjectName(QStringLiteral("app-bar-back"));
    // The explicit hide keeps the button hidden when the bar itself is shown.
    m_back->hide();
    connect(m_back, &AppIconButton::clicked, this, &AppBar::back);
    m_row->addWidget(m_back);
    m_title = new AppText(title, textStyles().titleLarge, &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("app-bar-title"));
    // With its width hint ignored, a long title cannot widen the page; the stretch factor below
    // gives it the room that is left and pushes actions to the end.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setAccessibleName(title);
    m_row->addSpacing(4);
    m_row->addWidget(m_title, 1);
}

QString AppBar::title() const
{
    return m_title->text();
}

void AppBar::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

void AppBar::setBackButton(bool shown, const QString& tooltip)
{
    // The exit has to go first: dropExit hides the button, which would undo the setVisible further
    // down.
    if (m_exitBack)
        dropExit();
    m_pageBack = shown;
    m_back->setTooltip(tooltip);
    m_back->setVisible(shown);
}

void AppBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    offerExit();
}

void AppBar::offerExit()
{
    if (m_pageBack)
        return;
    SectionNavigator* navigator = SectionNavigator::of(this);
    // Only the first bar that findChild meets under the root page qualifies, so a second bar there
    // shows no exit.
    const bool offer = navigator && navigator->hasExit() && navigator->root()
                       && navigator->root()->findChild<AppBar*>() == this;
    if (!offer) {
        if (m_exitBack)
            dropExit();
        return;
    }
    m_exitBack = true;
    m_back->setTooltip(navigator->exitTooltip());
    m_back->setVisible(true);
    navigator->setExitBar(this);
}

void AppBar::dropExit()
{
    if (!m_exitBack)
        return;
    m_exitBack = false;
    m_back->hide();
    // The navigator's record is cleared only while it still names this bar, so another bar that
    // has taken over keeps its place.
    if (SectionNavigator* navigator = SectionNavigator::of(this))
        if (navigator->m_exitBar == this)
            navigator->setExitBar(nullptr);
}

void AppBar::back()
{
    if (m_exitBack) {
        // Leaving the section replaces the signal, so backRequested is not emitted for an exit.
        if (SectionNavigator* navigator = SectionNavigator::of(this))
            navigator->leave();
        return;
    }
    emit backRequested();
}

void AppBar::addAction(QWidget* action)
{
    // Actions line up after the title in the order they are added, and the layout makes the bar
    // their parent.
    m_row->addWidget(action, 0, Qt::AlignVCenter);
}

} // namespace tarvo::ui

#include "moc_app_bar.cpp"

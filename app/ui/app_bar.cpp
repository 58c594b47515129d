#include "ui/app_bar.h"

#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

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
    m_back->hide();
    connect(m_back, &AppIconButton::clicked, this, &AppBar::backRequested);
    m_row->addWidget(m_back);
    m_title = new AppText(title, textStyles().titleLarge, &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("app-bar-title"));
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
    m_back->setTooltip(tooltip);
    m_back->setVisible(shown);
}

void AppBar::addAction(QWidget* action)
{
    m_row->addWidget(action, 0, Qt::AlignVCenter);
}

} // namespace tarvo::ui

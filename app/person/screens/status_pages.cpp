/*
 * Builds the three plain pages the root shows while there is nothing to work with: starting,
 * waiting for the terms, and failed. They share one layout, a centred scrolling column filled in
 * each constructor, and none of them reads the controller. The error page reports the press on its
 * button as a signal and leaves the restart to its listener.
 */
#include "person/screens/status_pages.h"

#include "person/person_strings.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"

#include <QVBoxLayout>

namespace tarvo::person {

namespace {

// Gives `page` a margin-free layout with a scroll column in it and returns the inner layout, to
// which the caller adds its widgets. `page` must not have a layout yet, since a QWidget takes just
// one.
QVBoxLayout* centredColumn(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ui::ScrollColumn(480, 24, true);
    outer->addWidget(scroll);
    return scroll->column();
}

} // namespace

TarvoConnecting::TarvoConnecting(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("person-connecting"));
    QVBoxLayout* column = centredColumn(this);
    column->addWidget(new ui::AppSpinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* text = new ui::AppText(tPerson(QStringLiteral("terms.connecting")), ui::textStyles().bodyLarge,
                                 &theme::ColorTokens::foreground);
    text->setObjectName(QStringLiteral("connecting-text"));
    text->setWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(text);
}

TarvoStarting::TarvoStarting(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("person-starting"));
    QVBoxLayout* column = centredColumn(this);
    column->addWidget(new ui::AppSpinner, 0, Qt::AlignHCenter);
}

TarvoErrorScreen::TarvoErrorScreen(const QString& failure, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("person-error"));
    QVBoxLayout* column = centredColumn(this);
    auto* title = new ui::AppText(tPerson(QStringLiteral("error.title")), ui::textStyles().titleLarge,
                                  &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("error-title"));
    title->setWrap(true);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(title);
    column->addSpacing(12);
    // The failure text comes from outside and can be long, so it wraps, and the scroll column
    // takes what doesn't fit the height.
    m_failure = new ui::AppText(failure, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_failure->setObjectName(QStringLiteral("error-text"));
    m_failure->setWrap(true);
    m_failure->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_failure);
    column->addSpacing(24);
    m_retry = new ui::AppButton(tPerson(QStringLiteral("error.retry")));
    m_retry->setObjectName(QStringLiteral("error-retry"));
    connect(m_retry, &ui::AppButton::clicked, this, &TarvoErrorScreen::retryRequested);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
}

// Focuses the button when the page is shown and not in the constructor, where the page is not yet
// in a window, so that the keyboard alone can start another try.
void TarvoErrorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_retry->setFocus(Qt::OtherFocusReason);
}

} // namespace tarvo::person

#include "moc_status_pages.cpp"

/*
 * Builds the start's error page as one centred column of texts with a row of buttons below. The
 * detail text appears only when the failure has one, and the leave hint and leave button only when
 * leaving is offered. Clicks are passed on as the page's signals, so whoever shows the page must
 * carry out the retry or the leaving.
 */
#include "tarvo_app/start_pages.h"

#include "tarvo_app/tarvo_app_strings.h"
#include "theme/tokens.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QVBoxLayout>

namespace tarvo::app {

namespace {

constexpr int kTextWidth = 480;

// The stretch added here pairs with the one the constructor adds last; together they hold the
// content in the vertical middle, so a caller that leaves out the second gets its content pushed
// to the bottom.
QVBoxLayout* centredColumn(QWidget* page)
{
    const auto& space = theme::SpacingScale::standard();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(int(space.xl), int(space.xl), int(space.xl), int(space.xl));
    column->setSpacing(int(space.md));
    column->addStretch(1);
    return column;
}

// The page is the label's parent and deletes it; the column only places it. The object name lets
// the label be found from outside the page.
ui::AppText* addText(QVBoxLayout* column, QWidget* page, const QString& name, const QString& text,
                     const theme::TextStyle& style, theme::ColorToken colour)
{
    auto* label = new ui::AppText(text, style, colour, page);
    label->setObjectName(name);
    label->setWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setMaxTextWidth(kTextWidth);
    column->addWidget(label);
    return label;
}

} // namespace

StartErrorPage::StartErrorPage(const StartFailure& failure, bool canLeave, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("start-error-page"));
    const TarvoAppStrings& strings = TarvoAppStrings::instance();
    const auto& styles = ui::textStyles();
    auto* column = centredColumn(this);

    addText(column, this, QStringLiteral("start-error-title"), strings.text(QStringLiteral("failed.title")),
            styles.titleLarge, &theme::ColorTokens::foreground);
    addText(column, this, QStringLiteral("start-error-reason"), startFailureReason(failure.kind), styles.bodyLarge,
            &theme::ColorTokens::foreground);
    // startFailureOf gives no detail for a damaged enrolment or an unknown exception. A label
    // without text would still take up the column's spacing, so none is made.
    if (!failure.detail.isEmpty())
        addText(column, this, QStringLiteral("start-error-detail"), failure.detail, styles.bodySmall,
                &theme::ColorTokens::mutedForeground);
    if (canLeave)
        addText(column, this, QStringLiteral("start-error-leave-hint"), strings.text(QStringLiteral("failed.leaveHint")),
                styles.bodyMedium, &theme::ColorTokens::mutedForeground);

    // The row has no parent until addLayout hands it to the column. Its outer stretches keep the
    // buttons centred whether there are one or two.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(int(theme::SpacingScale::standard().md));
    buttons->addStretch(1);
    // When leaving is not offered the button is not made, so leaveButton() returns null and
    // callers must check it.
    if (canLeave) {
        m_leave = new ui::AppButton(strings.text(QStringLiteral("failed.leave")), ui::AppButtonVariant::secondary,
                                    ui::AppButtonSize::medium, this);
        m_leave->setObjectName(QStringLiteral("start-error-leave"));
        m_leave->setAccessibleName(m_leave->label());
        connect(m_leave, &ui::AppButton::clicked, this, &StartErrorPage::leaveRequested);
        buttons->addWidget(m_leave);
    }
    m_retry = new ui::AppButton(strings.text(QStringLiteral("failed.tryAgain")), ui::AppButtonVariant::primary,
                                ui::AppButtonSize::medium, this);
    m_retry->setObjectName(QStringLiteral("start-error-retry"));
    m_retry->setAccessibleName(m_retry->label());
    connect(m_retry, &ui::AppButton::clicked, this, &StartErrorPage::retryRequested);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    column->addSpacing(int(theme::SpacingScale::standard().xs));
    column->addLayout(buttons);
    column->addStretch(1);
    // Focus given to the page as a whole lands on the retry button.
    setFocusProxy(m_retry);
}

void StartErrorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // "Try again" has the keyboard as the page appears, so Enter or Space takes it at once; the
    // page replaces a window whose focus went with the screens before it.
    if (isEnabled())
        m_retry->setFocus(Qt::OtherFocusReason);
}

} // namespace tarvo::app

#include "moc_start_pages.cpp"

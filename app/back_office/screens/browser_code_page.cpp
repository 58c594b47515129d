/*
 * Asks the head for a sign-in code and shows the outcome in one slot of the page. m_shown is
 * whatever fills that slot: a spinner while waiting, then a code card or an error text, each
 * deleted before the next is added. newCode starts a request and offerOn finishes it. The button
 * is off in between, so requests don't overlap.
 */
#include "back_office/screens/browser_code_page.h"

#include "back_office/back_office_strings.h"
#include "back_office/screens/code_card.h"
#include "back_office/screens/page_frame.h"
#include "core/async.h"
#include "head_link/shell_link.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QVBoxLayout>

namespace tarvo::back_office {

BrowserCodePage::BrowserCodePage(std::shared_ptr<head_link::ShellLink> link, QWidget* parent)
    : QWidget(parent), m_link(std::move(link))
{
    setObjectName(QStringLiteral("browser-code-page"));
    QVBoxLayout* column = framePage(this, tBackOffice(QStringLiteral("code.title")));

    auto* intro = new ui::AppText(tBackOffice(QStringLiteral("code.intro")), ui::textStyles().bodyLarge,
                                  &theme::ColorTokens::foreground);
    intro->setObjectName(QStringLiteral("browser-code-intro"));
    intro->setWrap(true);
    column->addWidget(intro);

    auto* area = new QWidget;
    m_codeArea = new QVBoxLayout(area);
    m_codeArea->setContentsMargins(0, 0, 0, 0);
    column->addWidget(area);

    m_newCode = new ui::AppButton(tBackOffice(QStringLiteral("code.newCode")), ui::AppButtonVariant::ghost);
    m_newCode->setObjectName(QStringLiteral("browser-new-code"));
    m_newCode->setLeadingIcon(QStringLiteral("refresh"));
    connect(m_newCode, &ui::AppButton::clicked, this, &BrowserCodePage::newCode);
    column->addWidget(m_newCode, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Comes last, because it uses the button and the code area made above.
    newCode();
}

void BrowserCodePage::newCode()
{
    // Guards direct calls too; the disabled button stops only clicks.
    if (m_requesting)
        return;
    m_requesting = true;
    m_newCode->setEnabled(false);
    // Null on the first call, which delete allows. Deleting a widget also takes it out of its
    // layout, so the old code is gone before the new one is asked for.
    delete m_shown;
    auto* spinner = new ui::AppSpinner;
    spinner->setObjectName(QStringLiteral("browser-code-spinner"));
    m_shown = spinner;
    m_codeArea->addWidget(spinner, 0, Qt::AlignLeft);
    fireAndForget(offerOn(this, ++m_request), QStringLiteral("Asking for a browser sign-in code"));
}

// Runs up to its first wait inside newCode, so `self` is still valid at the top. The link is
// copied because the page may be gone before the answer comes.
QCoro::Task<void> BrowserCodePage::offerOn(QPointer<BrowserCodePage> self, int request)
{
    std::shared_ptr<head_link::ShellLink> link = self->m_link;
    std::optional<BrowserCode> code;
    QString failure;
    try {
        auto offering = link->command(QStringLiteral("browser.offer"));
        const Json answer = co_await std::move(offering);
        // Read inside the try, so an answer that can't be parsed ends as an error text like a
        // failed call, and the button comes on again.
        code = BrowserCode::fromJson(answer);
    } catch (...) {
        failure = head_link::linkFailureMessage(std::current_exception());
    }
    // A result that arrives after the page is gone is dropped.
    if (!self || request != self->m_request)
        co_return;
    self->m_requesting = false;
    self->m_newCode->setEnabled(true);
    if (code)
        self->showCode(*code);
    else
        self->showFailure(failure);
}

void BrowserCodePage::showCode(const BrowserCode& code)
{
    delete m_shown;
    m_shown = new CodeCard(code, false);
    m_codeArea->addWidget(m_shown);
}

void BrowserCodePage::showFailure(const QString& text)
{
    delete m_shown;
    auto* error = new ui::AppText(text, ui::textStyles().bodyMedium, &theme::ColorTokens::destructive);
    error->setObjectName(QStringLiteral("browser-code-error"));
    error->setWrap(true);
    m_shown = error;
    m_codeArea->addWidget(error);
}

} // namespace tarvo::back_office

#include "moc_browser_code_page.cpp"

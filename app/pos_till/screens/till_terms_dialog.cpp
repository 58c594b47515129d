/*
 * Shows the terms page in an overlay and turns the person's choice into a bool. The page gets two
 * callbacks: accepting runs a coroutine that records the acceptance and then closes the overlay
 * with true, declining closes it with false. The waiting caller resumes with the value passed to
 * the closer.
 */
#include "pos_till/screens/till_terms_dialog.h"

#include "pos_till/till_strings.h"
#include "terms_ui/terms_page.h"
#include "ui/overlay_host.h"

namespace tarvo::till {

namespace {

// Person and closer come by value, so they live in the coroutine's own frame and do not depend on
// the callback that started it.
QCoro::Task<void> acceptAndClose(TillTerms* terms, QString person, ui::RouteCloser<bool> closer,
                                 terms::TermsLanguage language)
{
    auto recording = terms->accept(person, language);
    // Closing waits for the recording: if that throws, close(true) is not reached.
    co_await std::move(recording);
    closer.close(true);
}

} // namespace

QString defaultTillTermsIntro()
{
    return TillStrings::instance().text(QStringLiteral("terms.intro"));
}

QCoro::Task<bool> askTillTerms(QWidget* context, TillTerms* terms, std::optional<QString> personId,
                               std::optional<QString> intro)
{
    if (!personId || !terms->needs(*personId))
        co_return true;
    const QString person = *personId;
    const QString text = intro.value_or(defaultTillTermsIntro());
    ui::OverlayOptions options;
    options.barrierDismissible = false;
    options.objectName = QStringLiteral("till-terms");
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [terms, person, text](ui::RouteCloser<bool> closer) {
        auto accept = [terms, person, closer](terms::TermsLanguage language) {
            return acceptAndClose(terms, person, closer, language);
        };
        auto decline = [closer] { closer.close(false); };
        return static_cast<QWidget*>(
            new terms::TermsPage(text, {tillPersonTerms()}, tillCompanyTerms(), accept, decline));
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), options);
    const std::optional<bool> answer = co_await std::move(showing);
    co_return answer.value_or(false);
}

} // namespace tarvo::till

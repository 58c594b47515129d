/*
 * Switches one place on the screen between a spinner, an error line and the content as loads end.
 * The first show event subscribes to the change stream and starts the first load; reload() numbers
 * each load and passes the number to the subclass's startLoad(). The outcome returns through
 * loadFailed(), loadGaveNothing() or showContent(), which do not check that number, so the caller
 * must drop outdated outcomes with isCurrentLoad() first. All three end in display(), which emits
 * settled().
 */
#include "ui/watched.h"

#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include "core/texts.h"

#include <QLoggingCategory>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarvo::ui {

namespace {
Q_LOGGING_CATEGORY(lcWatched, "tarvo.ui.watched")

QWidget* centred(QWidget* child, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    // The layout makes the page the child's parent, so the page also deletes it.
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}
} // namespace

WatchedView::WatchedView(FeaturePolicy policy, ChangeStream* changes, QWidget* parent)
    : QWidget(parent), m_policy(std::move(policy)), m_changes(changes)
{
    setObjectName(QStringLiteral("watched"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_spinner = new AppSpinner();
    m_spinner->setObjectName(QStringLiteral("watched-spinner"));
    m_spinnerPage = centred(m_spinner, this);
    m_stack->addWidget(m_spinnerPage);

    auto* error = new QWidget();
    auto* column = new QVBoxLayout(error);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_errorLine = new AppText(QString(), textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_errorLine->setObjectName(QStringLiteral("watched-error-line"));
    m_errorLine->setWrap(true);
    m_errorLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_errorLine->setMaxTextWidth(360);
    column->addWidget(m_errorLine, 0, Qt::AlignHCenter);
    m_tryAgain = new AppButton(QString(), AppButtonVariant::ghost, AppButtonSize::small);
    m_tryAgain->setObjectName(QStringLiteral("watched-try-again"));
    column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    connect(m_tryAgain, &AppButton::clicked, this, &WatchedView::reload);
    m_errorView = centred(error, this);
    m_errorView->setObjectName(QStringLiteral("watched-error"));
    m_stack->addWidget(m_errorView);

    retranslate();
    connect(&LanguageNotifier::instance(), &LanguageNotifier::languageChanged, this, &WatchedView::retranslate);
    m_stack->setCurrentWidget(m_spinnerPage);
}

WatchedView::~WatchedView() = default;

// Runs at construction, on a language change and after each failure, so the texts are always asked
// for anew. A described failure takes precedence over the general error line, and a callback that
// is not set gives an empty text.
void WatchedView::retranslate()
{
    if (m_failure && m_policy.failureLine)
        m_errorLine->setText(m_policy.failureLine(*m_failure));
    else
        m_errorLine->setText(m_policy.errorLine ? m_policy.errorLine() : QString());
    m_tryAgain->setLabel(m_policy.tryAgainLabel ? m_policy.tryAgainLabel() : QString());
}

void WatchedView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_subscribed)
        return;
    // Put on the screen for the first time: follow the changes and load.
    m_subscribed = true;
    if (m_changes)
        connect(m_changes, &ChangeStream::changed, this, &WatchedView::reload);
    // Has an effect only because m_subscribed is already true; before that reload() returns early.
    reload();
}

void WatchedView::reload()
{
    if (!m_subscribed)
        return;
    // Raising the number outdates every load still running: once load 2 starts, isCurrentLoad(1)
    // is false.
    ++m_generation;
    // Set before startLoad(), since a load that ends within that call clears it; set afterwards,
    // isLoading() would stay true.
    m_pending = true;
    startLoad(m_generation);
}

void WatchedView::loadFailed(std::exception_ptr failure)
{
    if (m_policy.describe)
        m_failure = m_policy.describe(failure);
    const QString text = m_failure ? m_failure->text : QStringLiteral("unknown failure");
    const auto log = m_policy.log ? m_policy.log : &lcWatched;
    qCInfo(log).noquote() << m_policy.feature << "view: the load failed:" << text;
    // Must follow the update of m_failure, from which the error line is made.
    retranslate();
    m_pending = false;
    display(Showing::error);
}

void WatchedView::loadGaveNothing()
{
    m_pending = false;
    // Content made earlier stays in the stack behind the spinner, and a later answer shows it
    // again.
    display(Showing::spinner);
}

void WatchedView::showContent(QWidget* content)
{
    if (!content) {
        loadFailed(std::make_exception_ptr(StateError(QStringLiteral("The view's builder made no content"))));
        return;
    }
    // The content joins the stack once; later answers pass the same pointer and only bring it to
    // the front.
    if (content != m_content) {
        m_content = content;
        m_stack->addWidget(content);
    }
    m_pending = false;
    display(Showing::content);
}

std::function<void()> WatchedView::reloadOperation()
{
    // An empty function throws when called, so a builder has to test it first.
    if (!m_policy.builderGetsReload)
        return {};
    // The content may keep this operation longer than the view lives; the call then does nothing.
    QPointer<WatchedView> self(this);
    return [self] {
        if (self)
            self->reload();
    };
}

void WatchedView::display(Showing showing)
{
    // Stored before settled() is emitted, so listeners already read the new state. The signal
    // comes after every counted outcome, even when the page stays the same.
    m_showing = showing;
    switch (showing) {
    case Showing::spinner:
        m_stack->setCurrentWidget(m_spinnerPage);
        break;
    case Showing::error:
        m_stack->setCurrentWidget(m_errorView);
        break;
    case Showing::content:
        m_stack->setCurrentWidget(m_content);
        break;
    }
    Q_EMIT settled();
}

} // namespace tarvo::ui

#include "moc_watched.cpp"

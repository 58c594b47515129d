/*
 * Builds the page a device without a company sees and runs its two ways in, Connect and Join. Both
 * end in runCall, which allows one call at a time, keeps its failure in m_error and brackets it
 * with setBusy. What the widgets show is derived in refresh from m_busy, m_joining, m_error,
 * m_shortOpen and the typed text, so code that changes one of these calls refresh afterwards. The
 * work itself is done by free coroutines that hold the controller weakly, because a successful
 * call can take this page away before it returns.
 */
#include "person/screens/welcome_page.h"

#include "core/async.h"
#include "person/person_config.h"
#include "person/person_failures.h"
#include "person/person_strings.h"
#include "person/screens/shell_pages.h"
#include "person/tarvo_controller.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo::person {

// The flag lives in the container and not in the page, so a second page made later in the same run
// finds it already set.
const Provider<JoinedAtStart> joinedAtStartProvider(QStringLiteral("joinedAtStart"),
                                                    [](Container&) { return std::make_shared<JoinedAtStart>(); });

namespace {

// The label is made without a parent; the layout it is added to takes ownership.
ui::AppText* paragraph(const QString& text, const char* name)
{
    auto* label = new ui::AppText(text, ui::textStyles().bodyLarge, &theme::ColorTokens::foreground);
    label->setObjectName(QString::fromLatin1(name));
    label->setWrap(true);
    return label;
}

} // namespace

WelcomePage::WelcomePage(Container& container, TarvoController* controller, QWidget* parent)
    : QWidget(parent), m_container(&container), m_controller(controller)
{
    setObjectName(QStringLiteral("welcome-page"));
    const TarvoConfig& config = container.read(tarvoConfigProvider);
    const ShellPages& pages = container.read(shellPagesProvider);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ui::ScrollColumn(kMaxWidth, 24);
    m_scroll = scroll;
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->column();

    auto* title = new ui::AppText(t("welcome.title"), ui::textStyles().headlineMedium, &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("welcome-title"));
    column->addWidget(title);
    column->addSpacing(16);
    column->addWidget(paragraph(t("welcome.intro"), "welcome-intro"));
    column->addSpacing(12);
    column->addWidget(paragraph(t("welcome.getCode"), "welcome-get-code"));
    column->addSpacing(20);

    m_code = new ui::AppField(t("welcome.codeText"), 4);
    m_code->setObjectName(QStringLiteral("welcome-code"));
    // A code is one long word of JSON: it wraps anywhere rather than scrolling sideways.
    m_code->textEdit()->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(m_code, &ui::AppField::textChanged, this, [this] { refresh(); });
    column->addWidget(m_code);
    column->addSpacing(12);

    m_errorLabel = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::destructive);
    m_errorLabel->setObjectName(QStringLiteral("welcome-error"));
    m_errorLabel->setWrap(true);
    column->addWidget(m_errorLabel);
    // The gap is a widget of its own because spacing in a box layout cannot be hidden together
    // with the label; refresh shows and hides both.
    m_errorGap = new QWidget;
    m_errorGap->setFixedHeight(12);
    column->addWidget(m_errorGap);

    m_connect = new ui::AppButton(t("welcome.connect"));
    m_connect->setObjectName(QStringLiteral("welcome-connect"));
    m_connect->setExpand(true);
    connect(m_connect, &ui::AppButton::clicked, this,
            [this] { fireAndForget(connectWith(m_code->text()), QStringLiteral("Connecting with a code")); });
    column->addSpacing(4);
    column->addWidget(m_connect);

    // Without a relay the four short-code widgets stay null, which refresh and openShortCode test
    // for.
    if (config.joinRelay) {
        column->addSpacing(12);
        m_haveShort = new ui::AppButton(t("welcome.haveShortCode"), ui::AppButtonVariant::secondary);
        m_haveShort->setObjectName(QStringLiteral("welcome-have-short-code"));
        m_haveShort->setExpand(true);
        connect(m_haveShort, &ui::AppButton::clicked, this, &WelcomePage::openShortCode);
        column->addWidget(m_haveShort);

        m_shortBox = new QWidget;
        m_shortBox->setObjectName(QStringLiteral("welcome-short-box"));
        auto* shortColumn = new QVBoxLayout(m_shortBox);
        shortColumn->setContentsMargins(0, 0, 0, 0);
        shortColumn->setSpacing(0);
        shortColumn->addWidget(paragraph(t("welcome.shortIntro"), "welcome-short-intro"));
        shortColumn->addSpacing(12);
        m_short = new ui::AppField(t("welcome.shortCode"));
        m_short->setObjectName(QStringLiteral("welcome-short-code"));
        m_short->setHint(QStringLiteral("K7QM-2XPD"));
        // The code is neither predicted nor to be remembered by the input method. Capitals are
        // preferred but not forced while typing.
        m_short->lineEdit()->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText |
                                                 Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
        connect(m_short, &ui::AppField::textChanged, this, [this] { refresh(); });
        // Enter reaches this handler even while the Join button is disabled, so the busy state is
        // tested here too.
        connect(m_short, &ui::AppField::submitted, this, [this](const QString& text) {
            if (!m_busy)
                fireAndForget(joinShort(text), QStringLiteral("Joining with a short code"));
        });
        shortColumn->addWidget(m_short);
        shortColumn->addSpacing(12);
        m_join = new ui::AppButton(t("welcome.join"));
        m_join->setObjectName(QStringLiteral("welcome-join"));
        m_join->setExpand(true);
        connect(m_join, &ui::AppButton::clicked, this,
                [this] { fireAndForget(joinShort(m_short->text()), QStringLiteral("Joining with a short code")); });
        shortColumn->addWidget(m_join);
        // Hidden until openShortCode sets m_shortOpen; refresh then swaps the box in for the
        // button that opened it.
        m_shortBox->hide();
        column->addSpacing(4);
        column->addWidget(m_shortBox);
    }

    if (pages.ownerKeys) {
        column->addSpacing(12);
        m_ownerKeys = new ui::AppButton(t("welcome.ownerKeys"), ui::AppButtonVariant::ghost);
        m_ownerKeys->setObjectName(QStringLiteral("welcome-owner-keys"));
        m_ownerKeys->setExpand(true);
        connect(m_ownerKeys, &ui::AppButton::clicked, this, &WelcomePage::openOwnerKeys);
        column->addWidget(m_ownerKeys);
    }

    // The code the app was opened with fills the field once per run of the app.
    JoinedAtStart& once = container.read(joinedAtStartProvider);
    // The flag is used up only when there is a code to fill in.
    if (config.joinCode && !once.done) {
        once.done = true;
        m_code->setText(*config.joinCode);
    }
    if (config.joinCodes)
        connect(config.joinCodes.get(), &JoinCodeFeed::received, this, &WelcomePage::fill);
    // Comes last because refresh touches the error label, the buttons and the optional widgets
    // built above.
    refresh();
}

void WelcomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // While a call runs the focus is left alone, so that setBusy decides where it returns to.
    if (!m_busy)
        m_code->setFocus(Qt::OtherFocusReason);
}

void WelcomePage::fill(const QString& code)
{
    // A code that arrives during a call is dropped, not queued: the field keeps the text the
    // running call was started with.
    if (m_busy)
        return;
    m_code->setText(code);
    refresh();
}

void WelcomePage::openShortCode()
{
    if (m_busy || !m_shortBox)
        return;
    m_shortOpen = true;
    // The box has to be shown by refresh before its field is given the focus.
    refresh();
    m_short->setFocus(Qt::OtherFocusReason);
    // The field and its Join button come into view once the column has grown.
    QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_join, 0, 24); });
}

void WelcomePage::openOwnerKeys()
{
    const ShellPages& pages = m_container->read(shellPagesProvider);
    if (m_busy || !pages.ownerKeys)
        return;
    // Without a navigator around the page the click does nothing.
    if (ui::SectionNavigator* navigator = ui::SectionNavigator::of(this))
        navigator->push(pages.ownerKeys(*m_container));
}

void WelcomePage::setBusy(bool busy)
{
    // The button that started the call is disabled while it runs; the keyboard comes back to it.
    if (busy)
        m_focusBefore = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    // The focused widget is noted before refresh runs, because disabling a widget takes the focus
    // from it. It is given back only after refresh has enabled the widget again, and not if it is
    // gone, hidden or still disabled by then.
    m_busy = busy;
    refresh();
    if (!busy && m_focusBefore && m_focusBefore->isEnabled() && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

namespace {

// Connect: a till's code turns the device into a till (when the app can), anything else enrols
// this phone.
QCoro::Task<void> connectBy(BecomeTill becomeTill, QPointer<TarvoController> controller, QString text)
{
    // Both conditions are needed: in an app that cannot become a till, a till's code goes on to
    // enrol like any other text.
    if (becomeTill && isTillCode(text)) {
        auto becoming = becomeTill(text.trimmed());
        co_await std::move(becoming);
        co_return;
    }
    // A controller that is gone ends the call without an error, as there is nobody left to enrol
    // for.
    if (!controller)
        co_return;
    auto enrolling = controller->enrol(text);
    co_await std::move(enrolling);
}

QCoro::Task<void> joinBy(QPointer<TarvoController> controller, QString text)
{
    if (!controller)
        co_return;
    auto joining = controller->joinWithShortCode(text);
    co_await std::move(joining);
}

} // namespace

QCoro::Task<void> WelcomePage::connectWith(QString text)
{
    const BecomeTill becomeTill = m_container->read(tarvoConfigProvider).becomeTill;
    // Everything the call needs is copied out of the page first, so the coroutine can go on after
    // the page is deleted. The typed text is also passed to the failure wording, which depends on
    // it.
    const QPointer<TarvoController> controller = m_controller;
    auto running = runCall(false, [becomeTill, controller, text] { return connectBy(becomeTill, controller, text); },
                           [text](std::exception_ptr failure) { return enrolFailureText(failure, text); });
    co_await std::move(running);
}

QCoro::Task<void> WelcomePage::joinShort(QString text)
{
    const QPointer<TarvoController> controller = m_controller;
    auto running = runCall(true, [controller, text] { return joinBy(controller, text); }, joinFailureText);
    co_await std::move(running);
}

QCoro::Task<void> WelcomePage::runCall(bool joining, std::function<QCoro::Task<void>()> call,
                                       std::function<QString(std::exception_ptr)> words)
{
    // The buttons are disabled during a call, but connectWith and joinShort are public, so a
    // second call is turned away here, silently and without touching the shown error.
    if (m_busy || !m_controller)
        co_return;
    AliveGuard alive(this);
    // The old error and the kind of call are set before setBusy, whose refresh then clears the
    // message and puts the loading sign on the right button.
    m_error.reset();
    m_joining = joining;
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto running = call();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success usually means a new phase that replaces this page, so no member may be touched until
    // the guard confirms that the page still exists.
    if (!alive)
        co_return;
    // Set before setBusy(false), so that the same refresh which enables the buttons also shows the
    // message.
    if (failure)
        m_error = words(failure);
    setBusy(false);
}

void WelcomePage::refresh()
{
    // Text of spaces alone counts as empty and leaves Connect disabled.
    const bool hasCode = !m_code->text().trimmed().isEmpty();
    // m_joining keeps its value after the call ends, which is how a later refresh still knows
    // where the error belongs. After a failed join it is true, so onCode is false and the text
    // goes to the short field.
    m_connect->setLoading(m_busy && !m_joining);
    m_connect->setEnabled(!m_busy && hasCode);
    // A failed short-code join is said under the short code; anything else under the code text.
    const bool onCode = m_error.has_value() && !(m_joining && m_short);
    m_errorLabel->setVisible(onCode);
    m_errorGap->setVisible(onCode);
    m_errorLabel->setText(onCode ? *m_error : QString());
    if (m_short)
        m_short->setErrorText(m_error && m_joining ? *m_error : QString());
    // m_haveShort stands for the whole short-code group, which is built together or not at all.
    if (m_haveShort) {
        m_haveShort->setVisible(!m_shortOpen);
        m_haveShort->setEnabled(!m_busy);
        m_shortBox->setVisible(m_shortOpen);
        m_join->setLoading(m_busy && m_joining);
        m_join->setEnabled(!m_busy && !m_short->text().trimmed().isEmpty());
    }
    if (m_ownerKeys)
        m_ownerKeys->setEnabled(!m_busy);
}

} // namespace tarvo::person

#include "moc_welcome_page.cpp"

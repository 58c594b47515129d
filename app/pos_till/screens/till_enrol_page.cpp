/*
 * Puts together the enrolment page and runs one enrolment attempt at a time. Typed and scanned
 * codes both end in connectWith, which awaits the host's action, turns an exception into text and
 * lets refresh redraw. The busy flag and the error text are the state behind the widgets, and
 * refresh is where both reach them. The page can be destroyed during an await, so each coroutine
 * holds a QPointer and tests it before touching members again.
 */
#include "pos_till/screens/till_enrol_page.h"

#include "core/async.h"
#include "core/error.h"
#include "pos_till/screens/till_page_frame.h"
#include "pos_till/till_device.h"
#include "pos_till/till_strings.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/frame_channel.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tarvo::till {

// `failure` must hold an exception, since rethrowing a null pointer is undefined; connectWith
// calls this only when one was caught. Handlers are tried from top to bottom, so a type derived
// from another listed here has to stand above it.
QString enrolFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NotATillCode&) {
        return t("enrol.notATill");
    } catch (const FormatError&) {
        return t("enrol.notACode");
    } catch (const sync::EnrolmentRejected&) {
        return t("enrol.refused");
    } catch (const sync::SocketError&) {
        return t("enrol.unreachable");
    } catch (const TimeoutError&) {
        return t("enrol.unreachable");
    } catch (...) {
        return errorText(std::current_exception());
    }
}

TillEnrolPage::TillEnrolPage(EnrolAction enrol, std::function<void()> onEnrolled, pos::PosScanner scanner,
                             QWidget* parent)
    : QWidget(parent), m_enrol(std::move(enrol)), m_onEnrolled(std::move(onEnrolled)), m_scanner(std::move(scanner))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new TillPageFrame(t("enrol.title"), false, this);
    outer->addWidget(m_frame);
    QVBoxLayout* body = m_frame->body();

    auto* instruction = new ui::AppText(t("enrol.instruction"), ui::textStyles().bodyMedium,
                                        &theme::ColorTokens::foreground);
    instruction->setWrap(true);
    body->addWidget(instruction);

    // Without a scanner m_scan stays null, which is why refresh tests it before use.
    if (m_scanner) {
        body->addSpacing(24);
        m_scan = new ui::AppButton(t("enrol.scan"), ui::AppButtonVariant::primary, ui::AppButtonSize::medium);
        m_scan->setLeadingIcon(QStringLiteral("qr_code_scanner"));
        m_scan->setExpand(true);
        connect(m_scan, &ui::AppButton::clicked, this, [this] { fireAndForget(scan(), QStringLiteral("scan a code")); });
        body->addWidget(m_scan);
    }

    body->addSpacing(24);
    m_field = new ui::AppField(t("enrol.codeText"), 6);
    body->addWidget(m_field);
    connect(m_field, &ui::AppField::textChanged, this, [this] { refresh(); });

    // The gap is a widget of its own so that refresh can hide it together with the label; plain
    // layout spacing would stay when there is no error.
    m_errorGap = new QWidget;
    m_errorGap->setFixedHeight(12);
    body->addWidget(m_errorGap);
    m_errorLabel = new ui::AppText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::destructive);
    m_errorLabel->setWrap(true);
    body->addWidget(m_errorLabel);

    body->addSpacing(16);
    m_connect = new ui::AppButton(t("enrol.connect"), ui::AppButtonVariant::primary, ui::AppButtonSize::medium);
    m_connect->setExpand(true);
    connect(m_connect, &ui::AppButton::clicked, this,
            [this] { fireAndForget(connectWith(m_field->text()), QStringLiteral("enrol the till")); });
    body->addWidget(m_connect);
    body->addStretch(1);
    // Comes last because refresh dereferences the field, the gap, the label and the button. With
    // an empty field, Connect starts disabled.
    refresh();
}

QCoro::Task<void> TillEnrolPage::connectWith(QString code)
{
    if (m_busy)
        co_return;
    QPointer<TillEnrolPage> self(this);
    // The host is told of a success even when it has replaced the page meanwhile, so its
    // callback is held here rather than read from a page that may be gone.
    const std::function<void()> onEnrolled = m_onEnrolled;
    m_busy = true;
    m_error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        // Both the call and the await sit inside the try, so an action that throws before it
        // returns a task is handled like one that fails later.
        auto enrolling = m_enrol(std::move(code));
        co_await std::move(enrolling);
    } catch (...) {
        failure = std::current_exception();
    }
    // This runs before the page is tested, as the callback may itself delete the page; from here
    // on only `self` tells whether members still exist.
    if (!failure && onEnrolled)
        onEnrolled();
    if (!self)
        co_return;
    if (failure)
        m_error = enrolFailureText(failure);
    m_busy = false;
    refresh();
}

QCoro::Task<void> TillEnrolPage::scan()
{
    if (!m_scanner || m_busy)
        co_return;
    QPointer<TillEnrolPage> self(this);
    auto scanning = m_scanner(this);
    const std::optional<QString> text = co_await std::move(scanning);
    if (!self || !text)
        co_return;
    // connectWith tests the busy flag again, so a code read while another attempt is running is
    // dropped.
    auto connecting = connectWith(*text);
    co_await std::move(connecting);
}

void TillEnrolPage::refresh()
{
    // Trimming serves this test only: three spaces keep Connect disabled, while a code with spaces
    // around it is passed on as typed.
    const bool hasCode = !m_field->text().trimmed().isEmpty();
    m_connect->setLoading(m_busy);
    m_connect->setEnabled(!m_busy && hasCode);
    if (m_scan)
        m_scan->setEnabled(!m_busy);
    m_errorGap->setVisible(m_error.has_value());
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
}

} // namespace tarvo::till

#include "moc_till_enrol_page.cpp"

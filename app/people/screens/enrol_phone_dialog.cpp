#include "people/screens/enrol_phone_dialog.h"
#include "people/people_log.h"
#include "people/screens/person_feature.h"

#include "people/people_strings.h"
#include "person_ui/feature_policies.h"
#include "ui/clipboard_copy.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/guard.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/qr_view.h"

#include "core/local_dates.h"
#include "core/async.h"
#include "core/texts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::people {

namespace {

QWidget* block(const QString& heading, ui::QrView* code, ui::AppText* hint)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new ui::AppText(heading, ui::textStyles().titleSmall, &theme::ColorTokens::foreground);
    title->setWrap(true);
    column->addWidget(title);
    code->setFixedSize(EnrolPhoneDialog::kQrSide, EnrolPhoneDialog::kQrSide);
    column->addWidget(code, 0, Qt::AlignHCenter);
    if (hint) {
        hint->setWrap(true);
        hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(hint);
    }
    column->addStretch(1);
    return box;
}

QCoro::Task<void> failAgain(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return;
}

} // namespace

QString timeOfDayText(const QDateTime& moment)
{
    return formatTime(moment);
}

EnrolBlocks::EnrolBlocks(QWidget* install, QWidget* enrol, QWidget* parent)
    : QWidget(parent), m_install(install), m_enrol(enrol)
{
    setObjectName(QStringLiteral("enrol-blocks"));
    install->setParent(this);
    enrol->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize EnrolBlocks::sizeHint() const
{
    return {EnrolPhoneDialog::kContentWidth, heightForWidth(EnrolPhoneDialog::kContentWidth)};
}

QSize EnrolBlocks::minimumSizeHint() const
{
    // The height follows the width (heightForWidth); at the least a code shows whole.
    return {EnrolPhoneDialog::kQrSide, EnrolPhoneDialog::kQrSide};
}

int EnrolBlocks::heightForWidth(int width) const
{
    return place(width, false);
}

void EnrolBlocks::resizeEvent(QResizeEvent*)
{
    place(width(), true);
}

int EnrolBlocks::place(int width, bool apply) const
{
    auto heightOf = [](QWidget* w, int at) {
        return w->hasHeightForWidth() ? w->heightForWidth(at) : w->sizeHint().height();
    };
    if (sideBySide(width)) {
        const int each = (width - kGap) / 2;
        const int h1 = heightOf(m_install, each);
        const int h2 = heightOf(m_enrol, each);
        if (apply) {
            m_install->setGeometry(0, 0, each, h1);
            m_enrol->setGeometry(width - each, 0, each, h2);
        }
        return std::max(h1, h2);
    }
    const int h1 = heightOf(m_install, width);
    const int h2 = heightOf(m_enrol, width);
    if (apply) {
        m_install->setGeometry(0, 0, width, h1);
        m_enrol->setGeometry(0, h1 + kGap, width, h2);
    }
    return h1 + kGap + h2;
}

EnrolPhoneDialog::EnrolPhoneDialog(QString name, QString code, ShortCodeRequest shortCode, EnrolLinks links,
                                   QWidget* parent)
    : ui::FormDialog(tPeople(QStringLiteral("enrol.title"), {name}), parent), m_name(std::move(name)),
      m_code(std::move(code)), m_request(std::move(shortCode)), m_links(std::move(links))
{
    setObjectName(QStringLiteral("enrol-phone-dialog"));
    setPreferredWidth(kContentWidth + 2 * kPadding);

    auto* intro = new ui::AppText(tPeople(QStringLiteral("enrol.intro"), {m_name}), ui::textStyles().bodyMedium,
                                  &theme::ColorTokens::foreground);
    intro->setObjectName(QStringLiteral("enrol-intro"));
    intro->setWrap(true);
    body()->addWidget(intro);

    m_installQr = new ui::QrView(m_links.downloadPage.toString());
    m_installQr->setObjectName(QStringLiteral("enrol-install-qr"));
    m_enrolQr = new ui::QrView(m_code);
    m_enrolQr->setObjectName(QStringLiteral("enrol-code-qr"));
    auto* installHint = new ui::AppText(tPeople(QStringLiteral("enrol.installHint")), ui::textStyles().bodySmall,
                                        &theme::ColorTokens::mutedForeground);
    m_blocks = new EnrolBlocks(block(tPeople(QStringLiteral("enrol.installHeading")), m_installQr, installHint),
                               block(tPeople(QStringLiteral("enrol.enrolHeading")), m_enrolQr, nullptr));
    body()->addWidget(m_blocks);

    // The short-code section: the code once held, the line that this head has none, or the button.
    m_shortHeld = new QWidget;
    m_shortHeld->setObjectName(QStringLiteral("enrol-short"));
    auto* held = new QVBoxLayout(m_shortHeld);
    held->setContentsMargins(0, 0, 0, 0);
    held->setSpacing(8);
    m_shortText = new QLabel;
    m_shortText->setObjectName(QStringLiteral("enrol-short-code"));
    m_shortText->setTextFormat(Qt::PlainText);
    m_shortText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_shortText->setAlignment(Qt::AlignHCenter);
    m_shortText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont mono = ui::textStyles().headlineSmall.font();
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    m_shortText->setFont(mono);
    held->addWidget(m_shortText);
    m_shortHint = new ui::AppText(QString(), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_shortHint->setObjectName(QStringLiteral("enrol-short-hint"));
    m_shortHint->setWrap(true);
    m_shortHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    held->addWidget(m_shortHint);
    body()->addWidget(m_shortHeld);

    m_unavailable = new ui::AppText(tPeople(QStringLiteral("enrol.noShort")), ui::textStyles().bodySmall,
                                    &theme::ColorTokens::mutedForeground);
    m_unavailable->setObjectName(QStringLiteral("enrol-no-short"));
    m_unavailable->setWrap(true);
    body()->addWidget(m_unavailable);

    m_shortAsk = new QWidget;
    auto* buttonRow = new QHBoxLayout(m_shortAsk);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_shortButton = new ui::AppButton(tPeople(QStringLiteral("enrol.short")), ui::AppButtonVariant::ghost,
                                      ui::AppButtonSize::small);
    m_shortButton->setObjectName(QStringLiteral("enrol-ask-short"));
    m_shortButton->setLeadingIcon(QStringLiteral("dialpad"));
    connect(m_shortButton, &ui::AppButton::clicked, this, &EnrolPhoneDialog::askShortCode);
    buttonRow->addWidget(m_shortButton);
    buttonRow->addStretch(1);
    body()->addWidget(m_shortAsk);

    m_copyCode = addAction(tPeople(QStringLiteral("enrol.copyCode")), ui::AppButtonVariant::ghost);
    m_copyCode->setObjectName(QStringLiteral("enrol-copy-code"));
    m_copyLink = addAction(tPeople(QStringLiteral("enrol.copyLink")), ui::AppButtonVariant::ghost);
    m_copyLink->setObjectName(QStringLiteral("enrol-copy-link"));
    m_done = addAction(tPeople(QStringLiteral("enrol.done")), ui::AppButtonVariant::primary);
    m_done->setObjectName(QStringLiteral("enrol-done"));
    connect(m_copyCode, &ui::AppButton::clicked, this, &EnrolPhoneDialog::copyCode);
    connect(m_copyLink, &ui::AppButton::clicked, this, &EnrolPhoneDialog::copyLink);
    connect(m_done, &ui::AppButton::clicked, this, &EnrolPhoneDialog::done);
    refresh();
}

QString EnrolPhoneDialog::joinLinkText() const
{
    return sync::joinLink(m_code, m_links.joinBase).toString();
}

void EnrolPhoneDialog::refresh()
{
    if (m_short) {
        m_shortText->setText(m_short->code);
        m_shortHint->setText(tPeople(QStringLiteral("enrol.shortHint"), {m_name, timeOfDayText(m_short->until)}));
    }
    m_shortHeld->setVisible(m_short.has_value());
    m_unavailable->setVisible(!m_short && m_isUnavailable);
    m_shortAsk->setVisible(!m_short && !m_isUnavailable);
    m_shortButton->setEnabled(!m_busy);
}

void EnrolPhoneDialog::askShortCode()
{
    if (m_busy || m_short || m_isUnavailable)
        return;
    fireAndForget(runAskShort(QPointer<EnrolPhoneDialog>(this), m_request), QStringLiteral("Short code"));
}

QCoro::Task<void> EnrolPhoneDialog::runAskShort(QPointer<EnrolPhoneDialog> self, ShortCodeRequest request)
{
    self->m_busy = true;
    self->refresh();
    std::optional<ShortCode> code;
    std::exception_ptr failure;
    try {
        auto asking = request();
        const Json answer = co_await std::move(asking);
        code = ShortCode::fromJson(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    // A dialog closed meanwhile changes nothing and shows nothing.
    if (!self)
        co_return;
    self->m_busy = false;
    if (code) {
        self->m_short = code;
        self->refresh();
        co_return;
    }
    const ui::ActionFailure read = person_ui::describeHeadFailure(failure);
    if (read.kind == ui::ActionFailure::Kind::call && read.code == QLatin1String("unavailable"))
        self->m_isUnavailable = true;
    self->refresh();
    if (self->m_isUnavailable)
        co_return;
    // Any other failure is the people guard's to show; one it does not show (an answer without a
    // code, say) ends here unhandled, with the button enabled again.
    std::function<QCoro::Task<void>()> again = [failure] { return failAgain(failure); };
    auto showing = ui::guard(QPointer<QWidget>(self.data()), std::move(again), person_ui::headPolicy(peopleFailures));
    co_await std::move(showing);
}

void EnrolPhoneDialog::copyCode()
{
    ui::copyWithNotice(this, m_code, tPeople(QStringLiteral("enrol.copied")));
}

void EnrolPhoneDialog::copyLink()
{
    ui::copyWithNotice(this, joinLinkText(), tPeople(QStringLiteral("enrol.copied")));
}

void EnrolPhoneDialog::done()
{
    if (m_closer)
        m_closer->close(true);
}

QCoro::Task<void> showEnrolPhoneDialog(QPointer<QWidget> context, QString name, QString code,
                                       ShortCodeRequest shortCode, EnrolLinks links)
{
    auto* dialog = new EnrolPhoneDialog(std::move(name), std::move(code), std::move(shortCode), std::move(links));
    auto showing = ui::FormDialog::showOver(
        std::move(context), dialog, [dialog](ui::RouteCloser<bool> closer) { dialog->setCloser(std::move(closer)); },
        ui::FormDialog::overlayOptions(EnrolPhoneDialog::kContentWidth + 2 * ui::FormDialog::kPadding,
                                       QStringLiteral("enrol-phone-route")));
    co_await std::move(showing);
}

} // namespace tarvo::people

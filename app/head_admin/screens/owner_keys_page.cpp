/*
 * Shows a page that asks the person controller for the owner keys and turns the resulting code
 * into a QR picture and copyable text. The constructor lays out the fixed parts with a spinner in
 * the middle; the first show event starts prepare(), which swaps that middle through showArea()
 * for the code or for a failure text. The texts and the back button stay in place through these
 * states, so the page can be closed while the keys are still being prepared.
 */
#include "head_admin/screens/owner_keys_page.h"

#include "core/async.h"
#include "person/person_failures.h"
#include "head_admin/head_admin_strings.h"
#include "person/tarvo_controller.h"
#include "ui/clipboard_copy.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/qr_view.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QVBoxLayout>

namespace tarvo::head_admin {

namespace {

ui::AppText* keysParagraph(const QString& text, const char* name)
{
    auto* label = new ui::AppText(text, ui::textStyles().bodyLarge, &theme::ColorTokens::foreground);
    label->setObjectName(QString::fromLatin1(name));
    label->setWrap(true);
    label->setLineHeight(1.45);
    return label;
}

} // namespace

OwnerKeysPage::OwnerKeysPage(Container& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("owner-keys-page"));
    m_controller = &container.read(person::tarvoControllerProvider);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new ui::AppBar(t("ownerKeys.title"));
    m_bar->setObjectName(QStringLiteral("owner-keys-bar"));
    m_bar->setBackButton(true, t("ownerKeys.back"));
    connect(m_bar, &ui::AppBar::backRequested, this, &OwnerKeysPage::close);
    outer->addWidget(m_bar);

    auto* scroll = new ui::ScrollColumn(kMaxWidth, 24);
    outer->addWidget(scroll, 1);
    QVBoxLayout* column = scroll->column();
    column->setSpacing(20);
    column->addWidget(keysParagraph(t("ownerKeys.intro"), "owner-keys-intro"));

    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("owner-keys-area"));
    m_areaLayout = new QVBoxLayout(area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(area);
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 24, 0, 24);
    spinnerLayout->addWidget(new ui::AppSpinner, 0, Qt::AlignCenter);
    showArea(spinnerBox, QStringLiteral("loading"));

    column->addWidget(keysParagraph(t("ownerKeys.after"), "owner-keys-after"));
    m_back = new ui::AppButton(t("ownerKeys.back"), ui::AppButtonVariant::secondary);
    m_back->setObjectName(QStringLiteral("owner-keys-back"));
    connect(m_back, &ui::AppButton::clicked, this, &OwnerKeysPage::close);
    column->addWidget(m_back, 0, Qt::AlignLeft);
    column->addStretch(1);
}

void OwnerKeysPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, but the keys are asked for once per page: the flag is set
    // before the task starts, and a failure is not retried by hiding and showing the page again.
    if (!m_asked) {
        m_asked = true;
        fireAndForget(prepare(), QStringLiteral("Preparing the owner keys"));
    }
}

void OwnerKeysPage::showArea(QWidget* area, const QString& state)
{
    // The first call, from the constructor, finds no area to replace. Later the old one leaves the
    // layout at once but is deleted from the event loop, so events still on their way to it do not
    // meet a dead widget.
    if (m_area) {
        m_areaLayout->removeWidget(m_area);
        m_area->deleteLater();
    }
    m_area = area;
    m_state = state;
    m_areaLayout->addWidget(area);
}

QCoro::Task<void> OwnerKeysPage::prepare()
{
    // The page may be closed during the wait, so its fields are touched after it only once `alive`
    // has been checked. The controller is watched through its own QPointer and may be gone before
    // the call.
    AliveGuard alive(this);
    QPointer<person::TarvoController> controller = m_controller;
    std::optional<head_link::PreparedOwner> prepared;
    std::exception_ptr failure;
    try {
        if (!controller)
            throw StateError(QStringLiteral("The person app has gone"));
        auto preparing = controller->prepareOwner();
        prepared = co_await std::move(preparing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        auto* text = new ui::AppText(person::failureText(failure), ui::textStyles().bodyMedium, &theme::ColorTokens::destructive);
        text->setObjectName(QStringLiteral("owner-keys-failure"));
        text->setWrap(true);
        showArea(text, QStringLiteral("failed"));
        co_return;
    }
    // Past the failure check `prepared` holds a value. The text is kept in the page because the
    // copy button reads it at click time.
    m_code = prepared->code().toString();
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_qr = new ui::QrView(m_code);
    m_qr->setObjectName(QStringLiteral("owner-keys-qr"));
    m_qr->setFixedSize(kQrSide, kQrSide);
    m_qr->setAccessibleName(t("ownerKeys.title"));
    layout->addWidget(m_qr, 0, Qt::AlignHCenter);
    m_copy = new ui::AppButton(t("ownerKeys.copy"), ui::AppButtonVariant::ghost);
    m_copy->setObjectName(QStringLiteral("owner-keys-copy"));
    m_copy->setLeadingIcon(QStringLiteral("content_copy"));
    connect(m_copy, &ui::AppButton::clicked, this, [this] { ui::copyWithNotice(this, m_code, t("head.copied")); });
    layout->addWidget(m_copy, 0, Qt::AlignHCenter);
    showArea(box, QStringLiteral("code"));
}

void OwnerKeysPage::close()
{
    // The pop is queued so that the button's or bar's signal handler has returned before the
    // navigator takes the page away. Without an enclosing navigator closing does nothing.
    if (ui::SectionNavigator* navigator = ui::SectionNavigator::of(this))
        QMetaObject::invokeMethod(navigator, [navigator] { navigator->pop(); }, Qt::QueuedConnection);
}

} // namespace tarvo::head_admin

#include "moc_owner_keys_page.cpp"

/*
 * Builds the approvers tab and the dialog that turns an asking device into an approver. A watched
 * read of "approval.asks" hands its list to ApproversContent, which rebuilds its page from that
 * list and from the approvers in the lookup whenever either changes. A row's button opens
 * CertifyDialog. Saving there copies the entries, then builds the certificate, has it signed and
 * sends it, in that order. The dialog closes itself with true only after the guarded run reports
 * success.
 */
#include "approvals/screens/approvers_tab.h"

#include "approvals/approval_strings.h"
#include "approvals/screens/approval_widgets.h"

#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/watched.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::approvals {

namespace {

using Asks = std::vector<ApproverAsk>;

QCoro::Task<Asks> readAsks(std::shared_ptr<ApprovalSection> section)
{
    auto asking = section->backend().call(QStringLiteral("approval.asks"), Json::object());
    const Json answer = co_await std::move(asking);
    co_return ApproverAsk::listFromJson(answer);
}

// Drops the dialog's bool so that the task fits fireAndForget(). The scope is passed as a plain
// pointer and the dialog keeps a reference to it, so it must outlive the open dialog.
QCoro::Task<void> openCertifyDialog(QPointer<QWidget> context, LookupScope* scope, ApproverAsk ask)
{
    auto showing = showCertifyDialog(context, *scope, std::move(ask));
    co_await std::move(showing);
}

// The asking devices and, under them, the company's approvers.
class ApproversContent : public ui::WatchedContent<Asks> {
public:
    explicit ApproversContent(LookupScope& scope) : m_scope(scope)
    {
        setObjectName(QStringLiteral("approvers-content"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        m_scroll = pageScroll(QStringLiteral("approvers-scroll"));
        outer->addWidget(m_scroll);
        // Approvers are read from the lookup and not from the watched value, so a lookup change
        // has to redraw the page too. It reuses the asks last stored in m_asks.
        connect(&m_scope, &LookupScope::lookupChanged, this, &ApproversContent::refresh);
    }

    void showValue(const Asks& value) override
    {
        m_asks = value;
        refresh();
    }

private:
    // Builds a complete new column each time and swaps it in at the end, so no row is ever updated
    // in place. Whether this device holds an approval key is asked again on each run, so the
    // buttons follow that state only when something triggers a refresh.
    void refresh()
    {
        QVBoxLayout* lines = linesColumn(8, 16);
        const bool holdsKey = m_scope.backend().holdsApprovalKey();
        if (m_asks.empty()) {
            auto* none = new InfoLine(tApproval(QStringLiteral("approvers.noAsks")));
            none->setObjectName(QStringLiteral("approvers-no-asks"));
            lines->addWidget(none);
        } else {
            lines->addWidget(sectionHeading(tApproval(QStringLiteral("approvers.asking"))));
            for (const ApproverAsk& ask : m_asks) {
                // An ask without a name shows its device.
                auto* line = new InfoLine(ask.name().isEmpty() ? ask.device() : ask.name(), ask.device());
                line->setObjectName(QStringLiteral("approver-ask"));
                line->setLeading(LeadingMark::icon(QStringLiteral("person_search")));
                if (holdsKey) {
                    auto* make = new ui::AppButton(tApproval(QStringLiteral("approvers.make")), ui::AppButtonVariant::tint,
                                                   ui::AppButtonSize::small);
                    make->setObjectName(QStringLiteral("approver-make"));
                    LookupScope* scope = &m_scope;
                    // The ask is captured as a copy: the loop variable refers into m_asks, which
                    // the next showValue() overwrites while this button or its dialog may still be
                    // in use.
                    connect(make, &ui::AppButton::clicked, this, [make, scope, ask] {
                        fireAndForget(openCertifyDialog(make, scope, ask), QStringLiteral("certify dialog"));
                    });
                    line->setTrailing(make);
                }
                lines->addWidget(line);
            }
        }
        lines->addWidget(divider());
        lines->addWidget(sectionHeading(tApproval(QStringLiteral("approvers.heading"))));
        // The roles become one subtitle, so "finance" and "legal" read "finance, legal". The
        // person's key goes into the object name, which tells these rows apart, unlike the asking
        // rows, which share one name.
        for (const auto& [person, certificate] : m_scope.lookup().approvers()) {
            auto* line = new InfoLine(certificate.name, certificate.roles.join(QStringLiteral(", ")));
            line->setObjectName(QStringLiteral("approver-") + person);
            line->setLeading(LeadingMark::icon(QStringLiteral("verified_user")));
            lines->addWidget(line);
        }
        // The stretch takes up the spare height, so a short list stays at the top of the page.
        lines->addStretch(1);
        replaceScrolled(m_scroll, lines);
    }

    LookupScope& m_scope;
    QScrollArea* m_scroll;
    Asks m_asks;
};

// Parameters are taken by value because the coroutine outlives the call that started it. The
// shared section keeps the backend reachable across both waits. An exception from any step ends
// the run there, so a failed signing means that nothing is sent.
QCoro::Task<void> certifyAndSend(std::shared_ptr<ApprovalSection> section, ApproverAsk ask, QString companyId,
                                 qint64 issuedMs, QString roles, bool certify)
{
    ApprovalBackend& backend = section->backend();
    // A key that is no P-256 point fails here, before anything is signed or sent.
    const sync::ApprovalCertificate certificate = ask.certificate(companyId, backend.deviceId(), issuedMs, roles, certify);
    auto signing = backend.certify(certificate, ask.prompt());
    const sync::ApprovalCertificate signedCertificate = co_await std::move(signing);
    // What goes out is the certificate that certify() returned, not the one built above. The
    // answer's content is not used: returning without an exception counts as success.
    auto sending = section->backend().command(QStringLiteral("approval.certify"), Json{{"certificate", signedCertificate.toJson()}});
    co_await std::move(sending);
}

} // namespace

QWidget* makeApproversTab(LookupScope& scope)
{
    auto section = scope.section();
    // The reader holds the section by shared pointer, so a later read still has it. The scope is
    // captured by reference and must live as long as the returned widget.
    return new ui::Watched<Asks>(
        approvalViewPolicy(), [section] { return readAsks(section); }, scope.changes(),
        [&scope](ui::Watched<Asks>::Reload) { return new ApproversContent(scope); });
}

CertifyDialog::CertifyDialog(LookupScope& scope, ApproverAsk ask, ui::RouteCloser<bool> closer, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_ask(std::move(ask)), m_closer(std::move(closer))
{
    setObjectName(QStringLiteral("certify-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new DialogPanel(QStringLiteral("certify-dialog-panel"), tApproval(QStringLiteral("approvers.make")));
    layout->addWidget(panel);

    auto* name = new ui::AppText(m_ask.name(), ui::textStyles().bodyLarge.withWeight(600), &theme::ColorTokens::foreground);
    name->setObjectName(QStringLiteral("certify-name"));
    name->setWrap(true);
    panel->column()->addWidget(name);
    // The fingerprint is worked out here from the key itself, never taken from the head.
    const std::optional<QString> fingerprint = m_ask.fingerprint();
    m_fingerprint = new ui::AppText(fingerprint ? tApproval(QStringLiteral("approvers.fingerprint"), {*fingerprint})
                                                : tApproval(QStringLiteral("approvers.badKey")),
                                    ui::textStyles().bodyMedium,
                                    fingerprint ? &theme::ColorTokens::mutedForeground : &theme::ColorTokens::destructive);
    m_fingerprint->setObjectName(QStringLiteral("certify-fingerprint"));
    m_fingerprint->setWrap(true);
    panel->column()->addWidget(m_fingerprint);

    m_roles = new ui::AppField(tApproval(QStringLiteral("approvers.roles")));
    m_roles->setObjectName(QStringLiteral("certify-roles"));
    m_roles->setText(m_ask.initialRoles());
    panel->column()->addWidget(m_roles);
    // The right to appoint others starts cleared, whatever the ask holds, so it is given only by
    // ticking it. The roles above, in contrast, start from what the ask suggests.
    m_certify = new CheckLine(tApproval(QStringLiteral("approvers.canCertify")), false);
    m_certify->setObjectName(QStringLiteral("certify-can-certify"));
    panel->column()->addWidget(m_certify);

    m_cancel = new ui::AppButton(tApproval(QStringLiteral("approvers.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("certify-cancel"));
    m_save = new ui::AppButton(tApproval(QStringLiteral("approvers.save")));
    m_save->setObjectName(QStringLiteral("certify-save"));
    panel->addAction(m_cancel);
    panel->addAction(m_save);
    connect(m_cancel, &ui::AppButton::clicked, this, [this] { m_closer.dismiss(); });
    connect(m_save, &ui::AppButton::clicked, this, &CertifyDialog::save);
    // Submitting the roles field does the same as pressing "Save".
    connect(m_roles, &ui::AppField::submitted, this, &CertifyDialog::save);
    setFocusProxy(m_roles->editor());
}

void CertifyDialog::save()
{
    fireAndForget(runSave(this), QStringLiteral("certify"));
}

// Static, with a guarded pointer, because the dialog can be destroyed while the command is under
// way. Everything needed is copied out of it before the co_await, and self is tested again before
// it is used afterwards. It must not be null on entry.
QCoro::Task<void> CertifyDialog::runSave(QPointer<CertifyDialog> self)
{
    auto section = self->m_scope.section();
    const ApproverAsk ask = self->m_ask;
    const QString companyId = self->m_scope.lookup().companyId();
    const qint64 issued = self->m_scope.clock().nowMs();
    const QString roles = self->m_roles->text();
    const bool certify = self->m_certify->isChecked();
    // The work captures copies only and never touches the dialog, so edits made while it runs do
    // not alter what is signed.
    auto guarded = guardApproval(self.data(), [section, ask, companyId, issued, roles, certify] {
        return certifyAndSend(section, ask, companyId, issued, roles, certify);
    });
    // On false nothing here closes the dialog, so the entries stay for another try.
    const bool done = co_await std::move(guarded);
    if (done && self)
        self->m_closer.close(true);
}

QCoro::Task<bool> showCertifyDialog(QWidget* context, LookupScope& scope, ApproverAsk ask)
{
    // The builder refers to this coroutine's own ask, which stays alive because the coroutine
    // waits for the overlay to finish.
    auto showing = ui::showOverlay<bool>(
        context, [&scope, &ask](ui::RouteCloser<bool> closer) { return inSection<CertifyDialog>(scope, ask, closer); },
        dialogOverlay(QStringLiteral("certify-dialog-route")));
    const std::optional<bool> done = co_await std::move(showing);
    // A dismissed dialog leaves no value, which counts as false.
    co_return done.value_or(false);
}

} // namespace tarvo::approvals

#include "moc_approvers_tab.cpp"

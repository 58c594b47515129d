/*
 * Connects the approval screens to what they share: the port and its change notices, the lookup, a
 * place for pages and one way to handle failures. A screen reaches the port through its
 * LookupScope and the section behind it, opens and closes pages through the section's PageHost,
 * and sends commands through guardCommand, which ends in guardApproval. The section watches the
 * port through a weak pointer, so callers get it from backend(), which checks that it is still
 * there.
 */
#include "approvals/screens/section.h"

#include "person_ui/feature_policies.h"
#include "ui/guard.h"
#include "ui/overlay_host.h"
#include "ui/section_navigator.h"

#include <QVBoxLayout>

namespace tarvo::approvals {

PageHost PageHost::overWindow()
{
    PageHost host;
    host.push = [](QWidget* context, QWidget* page) {
        ui::OverlayOptions options;
        options.placement = ui::OverlayPlacement::page;
        options.objectName = QStringLiteral("approval-page-route");
        ui::OverlayHost::of(context)->push(page, options);
    };
    host.close = [](QWidget* page) { ui::dismissEnclosingRoute(page); };
    return host;
}

// Both functions look for the navigator at the time of the call, from the widget they are given,
// so one host serves screens inside a navigator and outside one.
PageHost PageHost::inSectionNavigator()
{
    const PageHost window = overWindow();
    PageHost host;
    host.push = [window](QWidget* context, QWidget* page) {
        if (ui::SectionNavigator* navigator = ui::SectionNavigator::of(context))
            navigator->push(page);
        else
            window.push(context, page);
    };
    host.close = [window](QWidget* page) {
        ui::SectionNavigator* navigator = ui::SectionNavigator::of(page);
        if (!navigator) {
            window.close(page);
            return;
        }
        // Only the page on top goes; a page that is no longer on top has gone already.
        if (navigator->current() == page)
            navigator->pop();
    };
    return host;
}

// A null port is accepted: the section then gets no notices and backend() throws.
ApprovalSection::ApprovalSection(ApprovalBackend* backend, PageHost pages, const Clock& clock)
    : m_backend(backend), m_pages(std::move(pages)), m_clock(&clock)
{
    if (backend)
        connect(backend, &ApprovalBackend::changes, &m_changes, &ChangeStream::notify);
}

ApprovalSection::ApprovalSection(std::shared_ptr<ApprovalBackend> backend, PageHost pages, const Clock& clock)
    : ApprovalSection(backend.get(), std::move(pages), clock)
{
    // Set in the body, since a delegating constructor can't initialise members; until then the
    // parameter keeps the port alive.
    m_bound = std::move(backend);
}

ApprovalSection::ApprovalSection(Container& container, PageHost pages, const Clock& clock)
    : ApprovalSection(container.readShared(approvalBackendProvider), std::move(pages), clock)
{
}

ApprovalBackend& ApprovalSection::backend() const
{
    if (!m_backend)
        throw StateError(QStringLiteral("The approval port has gone"));
    return *m_backend;
}

LookupScope::LookupScope(std::shared_ptr<ApprovalSection> section, std::shared_ptr<const ApprovalLookup> lookup,
                         QWidget* parent)
    : QWidget(parent), m_section(std::move(section)), m_lookup(std::move(lookup))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

LookupScope* LookupScope::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<LookupScope*>(const_cast<QWidget*>(w)))
            return scope;
    }
    return nullptr;
}

// `child` must be a new widget, as passing the one already held would mark it for deletion. Focus
// given to the scope goes on to the child.
void LookupScope::setChild(QWidget* child)
{
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    m_layout->addWidget(child);
    setFocusProxy(child);
}

// A reference taken from lookup() may dangle after this call; hold sharedLookup() to keep the
// older one.
void LookupScope::setLookup(std::shared_ptr<const ApprovalLookup> lookup)
{
    if (lookup == m_lookup)
        return;
    m_lookup = std::move(lookup);
    Q_EMIT lookupChanged();
}

void LookupScope::push(QWidget* page) const
{
    m_section->pages().push(const_cast<LookupScope*>(this), page);
}

void LookupScope::closePage()
{
    m_section->pages().close(this);
}

const person_ui::HeadFailureRules approvalFailures{
    .feature = QStringLiteral("approval"),
    .builderGetsReload = true,
    .showsEveryFailure = true,
};

ui::FeaturePolicy approvalViewPolicy()
{
    return person_ui::headPolicy(approvalFailures);
}

namespace {

// Asks for the port inside the task, so a port that has gone fails within the guard like a refused
// command.
QCoro::Task<void> sendCommand(std::shared_ptr<ApprovalSection> section, QString name, Json arguments)
{
    auto sending = section->backend().command(std::move(name), std::move(arguments));
    co_await std::move(sending);
}

} // namespace

QCoro::Task<bool> guardCommand(QPointer<QWidget> context, std::shared_ptr<ApprovalSection> section, QString name, Json arguments)
{
    // The lambda is no coroutine itself: it copies its captures into sendCommand's parameters, so
    // the running task doesn't depend on the lambda's lifetime.
    const std::function<QCoro::Task<void>()> sending = [section, name, arguments] { return sendCommand(section, name, arguments); };
    auto guarded = guardApproval(std::move(context), sending);
    co_return co_await std::move(guarded);
}

QCoro::Task<bool> guardApproval(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action)
{
    auto guarded = ui::guard(std::move(context), std::move(action), approvalViewPolicy());
    co_return co_await std::move(guarded);
}

} // namespace tarvo::approvals

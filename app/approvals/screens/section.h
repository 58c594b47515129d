#pragma once

#include "approvals/backend.h"
#include "approvals/lookup.h"

#include "core/change_stream.h"
#include "core/clock.h"
#include "person_ui/feature_policies.h"
#include "ui/feature_policy.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QVBoxLayout;

namespace tarvo::approvals {

// How the section shows a page of its own (the request page, the flow editor) and takes it away
// again (from its back button or with Escape).
struct PageHost {
    std::function<void(QWidget* context, QWidget* page)> push;
    std::function<void(QWidget* page)> close;

    // Each page over the whole window.
    static PageHost overWindow();
    // Each page on top of the section's own navigator (the person app's sections shell gives every
    // section one); over the whole window where there is none.
    static PageHost inSectionNavigator();
};

// What every screen of the approvals section shares: the approval port, the head's change
// notices of the topic "approval" as one stream, the clock, and where the section's pages go. The
// host (the person app) owns the port; the section only points at it.
class ApprovalSection : public QObject {
    Q_OBJECT
public:
    ApprovalSection(ApprovalBackend* backend, PageHost pages = PageHost::overWindow(),
                    const Clock& clock = Clock::system());
    // A port that the section keeps alive.
    ApprovalSection(std::shared_ptr<ApprovalBackend> backend, PageHost pages = PageHost::overWindow(),
                    const Clock& clock = Clock::system());
    // The port the host bound to approvalBackendProvider in this dependency scope (kept alive by
    // the section); StateError "The host must override approvalBackendProvider" when it did not.
    ApprovalSection(Container& container, PageHost pages = PageHost::overWindow(), const Clock& clock = Clock::system());

    // StateError "The approval port has gone" once the host has disposed of it.
    ApprovalBackend& backend() const;
    bool hasBackend() const { return !m_backend.isNull(); }
    // Fires on every change notice of the topic "approval" and after every reconnection.
    ChangeStream* changes() { return &m_changes; }
    const Clock& clock() const { return *m_clock; }
    const PageHost& pages() const { return m_pages; }

private:
    std::shared_ptr<ApprovalBackend> m_bound;
    QPointer<ApprovalBackend> m_backend;
    ChangeStream m_changes;
    PageHost m_pages;
    const Clock* m_clock;
};

// Holds the section's lookup for the screens below it. The approvals page holds one and hands it
// each newer lookup it reads; the screens it shows find it with of() and follow lookupChanged.
// A page or dialog that the section opens gets a new scope (inSection) that keeps the lookup of
// the moment it was opened.
class LookupScope : public QWidget {
    Q_OBJECT
public:
    LookupScope(std::shared_ptr<ApprovalSection> section, std::shared_ptr<const ApprovalLookup> lookup,
                QWidget* parent = nullptr);

    // The nearest scope at or above `widget`; null when there is none.
    static LookupScope* of(const QWidget* widget);

    // Places the scope's one child (a screen built with this scope).
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    const ApprovalLookup& lookup() const { return *m_lookup; }
    const std::shared_ptr<const ApprovalLookup>& sharedLookup() const { return m_lookup; }
    // Hands a newer lookup down; lookupChanged fires when it is another object than the one held.
    void setLookup(std::shared_ptr<const ApprovalLookup> lookup);

    const std::shared_ptr<ApprovalSection>& section() const { return m_section; }
    ApprovalBackend& backend() const { return m_section->backend(); }
    ChangeStream* changes() const { return m_section->changes(); }
    const Clock& clock() const { return m_section->clock(); }

    // Shows `page`, built with a scope of its own (inSection), as a page of the section.
    void push(QWidget* page) const;
    // Closes the page that this scope is (the one inSection built and push showed).
    void closePage();

Q_SIGNALS:
    void lookupChanged();

private:
    std::shared_ptr<ApprovalSection> m_section;
    std::shared_ptr<const ApprovalLookup> m_lookup;
    QVBoxLayout* m_layout;
    QWidget* m_child = nullptr;
};

// Builds a screen to run inside the section although it is shown as a page or dialog of its own:
// a new scope with the section and the lookup of `above`, holding `Screen(scope, args...)`.
template <typename Screen, typename... Args>
LookupScope* inSection(const LookupScope& above, Args&&... args)
{
    auto* scope = new LookupScope(above.section(), above.sharedLookup());
    scope->setObjectName(QStringLiteral("approval-scope"));
    scope->setChild(new Screen(*scope, std::forward<Args>(args)...));
    return scope;
}

// How the approval screens read the failures of their head calls: the builder gets the reload
// operation, and the guard shows every failure (the error line "Can't reach the head. Trying
// again…").
extern const person_ui::HeadFailureRules approvalFailures;
// The approval feature's policy for its watched views and guarded actions, by approvalFailures.
ui::FeaturePolicy approvalViewPolicy();

// Runs one head action of the section (a command, a decision) through the approval guard: true
// when it completed; false after any failure, whose message has then shown at the bottom of the
// window while `context` is still on the screen.
[[nodiscard]] QCoro::Task<bool> guardApproval(QPointer<QWidget> context, std::function<QCoro::Task<void>()> action);

// Sends one signed command through the section's port inside the approval guard; its answer is
// not read. True when the head took it.
[[nodiscard]] QCoro::Task<bool> guardCommand(QPointer<QWidget> context, std::shared_ptr<ApprovalSection> section, QString name,
                                             Json arguments);

} // namespace tarvo::approvals

#pragma once

#include "approvals/backend.h"
#include "approvals/lookup.h"
#include "approvals/screens/section.h"

#include "core/clock.h"
#include "ui/watched.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QStackedWidget;

namespace tarvo::ui {
class AppSegmented;
}

namespace tarvo::approvals {


// The tabs of the approvals page, in the order they are shown.
enum class ApprovalTab { inbox, requests, flows, delegates, approvers };

// The tabs a device sees: the inbox and the delegates only while it holds an approval key, the
// flows for an owner, the approvers where it may make approvers (an owner); the requests always.
QList<ApprovalTab> approvalTabs(const ApprovalBackend& backend);
QString tabLabel(ApprovalTab tab);
// The "mine" flag of the requests tab: a holder of an approval key who is not the owner sees
// their own requests; the owner and a device without a key see the requests they may see.
bool requestsMine(const ApprovalBackend& backend);

// The approvals section's page: the lookup of the whole section, read once and again on every
// change notice of "approval" (a spinner before the first, the error view with "Try again" when it
// fails), then the title "Approvals" with up to five tabs over the list of the one chosen.
//
// Ready to be a section of the person app: it takes the approval port the host binds, where the
// section's pages go and the clock; texts follow the approvals' text table.
class ApprovalPage : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalPage(ApprovalBackend* backend, PageHost pages = PageHost::overWindow(),
                          const Clock& clock = Clock::system(), QWidget* parent = nullptr);
    explicit ApprovalPage(std::shared_ptr<ApprovalSection> section, QWidget* parent = nullptr);
    // The page over the port bound to approvalBackendProvider in the container's scope, as the
    // person app's sections shell binds it.
    explicit ApprovalPage(Container& container, PageHost pages = PageHost::overWindow(), QWidget* parent = nullptr);

    const std::shared_ptr<ApprovalSection>& section() const { return m_section; }
    ui::WatchedView* view() const { return m_view; }
    // The scope that holds the lookup; null until the lookup has loaded.
    LookupScope* scope() const;
    // The tabs shown (empty until the lookup has loaded).
    QList<ApprovalTab> tabs() const;
    QWidget* tabBody(ApprovalTab tab) const;
    void selectTab(ApprovalTab tab);
    ApprovalTab selectedTab() const;

private:
    class Content;
    std::shared_ptr<ApprovalSection> m_section;
    ui::Watched<std::shared_ptr<const ApprovalLookup>>* m_view;
};

} // namespace tarvo::approvals

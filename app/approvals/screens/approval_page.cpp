/*
 * Builds the approvals page from two nested layers of watched data. The outer view loads the
 * lookup; on the first value Content builds the scope, the tab bar and a stack with one body per
 * tab, and later values only replace the lookup in the scope, on which the lists redraw their
 * rows. Inside, the inbox, requests and flows bodies each load their own list through the shared
 * section. The tab list, the bar's segments and the stack's pages share one index, so their order
 * must stay the same. The page's public methods ask the content and have a fallback for when there
 * is none.
 */
#include "approvals/screens/approval_page.h"

#include "approvals/approval_strings.h"
#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/approvers_tab.h"
#include "approvals/screens/delegates_tab.h"
#include "approvals/screens/flow_editor.h"
#include "approvals/screens/list_parts.h"
#include "approvals/screens/request_page.h"
#include "approvals/screens/request_tile.h"

#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/paint.h"
#include "ui/tile_list_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo::approvals {

// The order of the appends is the order on screen, and positions in the result later serve as bar
// and stack indexes. An owner without a key who may configure gets requests, flows, approvers; a
// key holder with no other rights gets inbox, requests, delegates.
QList<ApprovalTab> approvalTabs(const ApprovalBackend& backend)
{
    QList<ApprovalTab> tabs;
    if (backend.holdsApprovalKey())
        tabs.append(ApprovalTab::inbox);
    tabs.append(ApprovalTab::requests);
    if (backend.isOwner())
        tabs.append(ApprovalTab::flows);
    if (backend.holdsApprovalKey())
        tabs.append(ApprovalTab::delegates);
    if (backend.canConfigure())
        tabs.append(ApprovalTab::approvers);
    return tabs;
}

QString tabLabel(ApprovalTab tab)
{
    // There is no default case, so a compiler that checks enum switches can point at a tab without
    // a label. The return after the switch covers values outside the enum.
    switch (tab) {
    case ApprovalTab::inbox:
        return tApproval(QStringLiteral("tabs.inbox"));
    case ApprovalTab::requests:
        return tApproval(QStringLiteral("tabs.requests"));
    case ApprovalTab::flows:
        return tApproval(QStringLiteral("tabs.flows"));
    case ApprovalTab::delegates:
        return tApproval(QStringLiteral("tabs.delegates"));
    case ApprovalTab::approvers:
        return tApproval(QStringLiteral("tabs.approvers"));
    }
    return {};
}

bool requestsMine(const ApprovalBackend& backend)
{
    return backend.holdsApprovalKey() && !backend.isOwner();
}

namespace {

// Object names for the tab bodies. They don't go through the text table, so a search for a widget
// by name gives the same result in any language.
QString tabName(ApprovalTab tab)
{
    switch (tab) {
    case ApprovalTab::inbox:
        return QStringLiteral("approval-tab-inbox");
    case ApprovalTab::requests:
        return QStringLiteral("approval-tab-requests");
    case ApprovalTab::flows:
        return QStringLiteral("approval-tab-flows");
    case ApprovalTab::delegates:
        return QStringLiteral("approval-tab-delegates");
    case ApprovalTab::approvers:
        return QStringLiteral("approval-tab-approvers");
    }
    return {};
}

using Requests = std::vector<ApprovalRequest>;

// The section is taken by value: the coroutine's frame then holds a share of it, and it stays
// alive across the suspension even when the page that asked is destroyed. The three readers below
// do the same.
QCoro::Task<std::shared_ptr<const ApprovalLookup>> readLookup(std::shared_ptr<ApprovalSection> section)
{
    auto reading = ApprovalLookup::read(&section->backend());
    co_return co_await std::move(reading);
}

QCoro::Task<Requests> readInbox(std::shared_ptr<ApprovalSection> section)
{
    auto asking = section->backend().call(QStringLiteral("approval.inbox"), Json::object());
    const Json answer = co_await std::move(asking);
    Requests requests;
    // A line is drawn from the request alone, so the entry's step is dropped here. The list
    // belongs to this loop, which lets the requests be moved rather than copied.
    for (InboxEntry& entry : readList<InboxEntry>(answer, "approval.inbox"))
        requests.push_back(std::move(entry.request));
    co_return requests;
}

QCoro::Task<Requests> readRequests(std::shared_ptr<ApprovalSection> section)
{
    // Worked out at each load, not once when the tab is built, so a reload uses the backend's
    // answer of that moment.
    const bool mine = requestsMine(section->backend());
    auto asking = section->backend().call(QStringLiteral("approval.requests"), Json{{"mine", mine}});
    const Json answer = co_await std::move(asking);
    co_return readList<ApprovalRequest>(answer, "approval.requests");
}

QCoro::Task<std::vector<ApprovalFlow>> readFlows(std::shared_ptr<ApprovalSection> section)
{
    auto asking = section->backend().call(QStringLiteral("approval.flows"), Json::object());
    const Json answer = co_await std::move(asking);
    co_return readList<ApprovalFlow>(answer, "approval.flows");
}

// The requests of the inbox or of the requests tab, one line each; a tap opens the request page.
class RequestsContent : public ui::WatchedContent<Requests> {
public:
    RequestsContent(LookupScope& scope, const QString& emptyText) : m_scope(scope)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_lines = new ListOrEmpty(emptyText);
        m_lines->list()->setObjectName(QStringLiteral("approval-request-list"));
        column->addWidget(m_lines);
        // The row's key goes to the request page, not its position, so a tap doesn't depend on an
        // order that a reload may have changed.
        connect(m_lines->list(), &ui::TileListView::rowActivated, this, [this](const QString& key) {
            m_scope.push(inSection<RequestPage>(m_scope, key));
        });
        // The rows are made with the lookup, so a new lookup has to rebuild them even when the
        // requests are the same.
        connect(&m_scope, &LookupScope::lookupChanged, this, &RequestsContent::refresh);
    }

    void showValue(const Requests& value) override
    {
        // Kept because refresh() also runs when only the lookup has changed and no new value comes
        // with it.
        m_requests = value;
        refresh();
    }

private:
    void refresh()
    {
        QList<ui::KeyedRow> rows;
        for (const ApprovalRequest& request : m_requests)
            rows.append(requestTileRow(request, m_scope.lookup()));
        m_lines->list()->keyedModel()->setRows(rows);
        m_lines->showList(static_cast<int>(rows.size()));
    }

    // A reference without ownership: the scope must outlive this content.
    LookupScope& m_scope;
    ListOrEmpty* m_lines;
    Requests m_requests;
};

QWidget* requestsTab(LookupScope& scope, bool inbox)
{
    // The loaders capture the shared section and not the scope, so a load still under way doesn't
    // depend on the widgets.
    auto section = scope.section();
    // Both lambdas are wrapped in Load first, because two lambdas have different types and ?:
    // needs a common one.
    auto load = inbox ? ui::Watched<Requests>::Load([section] { return readInbox(section); })
                      : ui::Watched<Requests>::Load([section] { return readRequests(section); });
    const QString empty = tApproval(inbox ? QStringLiteral("empty.inbox") : QStringLiteral("empty.requests"));
    // The builder copies `empty`, a local that may be gone when it runs, but refers to the scope,
    // which has to live longer than the view.
    auto* view = new ui::Watched<Requests>(approvalViewPolicy(), std::move(load), scope.changes(),
                                           [&scope, empty](ui::Watched<Requests>::Reload) {
                                               return new RequestsContent(scope, empty);
                                           });
    // The inbox is offered only to a device with a key, so it is the requests tab of a device
    // without one that goes on to get the note.
    if (inbox || section->backend().holdsApprovalKey())
        return view;
    // Without an approval key nothing is decided here: the tab says where requests are decided.
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* note = new ui::AppText(tApproval(QStringLiteral("requests.decidedElsewhere")), ui::textStyles().bodyMedium,
                                 &theme::ColorTokens::mutedForeground);
    note->setObjectName(QStringLiteral("approval-decided-elsewhere"));
    note->setWrap(true);
    auto* noteRow = new QVBoxLayout;
    noteRow->setContentsMargins(16, 12, 16, 4);
    noteRow->addWidget(note);
    column->addLayout(noteRow);
    // The stretch gives the list all the height that the note leaves.
    column->addWidget(view, 1);
    return tab;
}

// The company's flows, one line each; a tap opens the flow editor.
class FlowsContent : public ui::WatchedContent<std::vector<ApprovalFlow>> {
public:
    explicit FlowsContent(LookupScope& scope) : m_scope(scope)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_lines = new ListOrEmpty(tApproval(QStringLiteral("empty.flows")));
        m_lines->list()->setObjectName(QStringLiteral("approval-flow-list"));
        column->addWidget(m_lines);
        // The editor takes a whole flow and not a key, so the flow is found by its position: row 2
        // is m_flows[2].
        connect(m_lines->list(), &ui::TileListView::rowActivated, this, [this](const QString&, int row) {
            // Guards against a position that fits no flow, such as -1, or 3 when three flows are
            // held.
            if (row >= 0 && static_cast<std::size_t>(row) < m_flows.size())
                m_scope.push(inSection<FlowEditor>(m_scope, std::optional<ApprovalFlow>(m_flows[static_cast<std::size_t>(row)])));
        });
        connect(&m_scope, &LookupScope::lookupChanged, this, &FlowsContent::refresh);
    }

    void showValue(const std::vector<ApprovalFlow>& value) override
    {
        m_flows = value;
        refresh();
    }

private:
    void refresh()
    {
        // One row per flow, in the same order as m_flows. The tap handler counts on this, so
        // sorting or filtering must be done on m_flows itself; done on the rows alone, it would
        // make a tap open another flow.
        QList<ui::KeyedRow> rows;
        for (const ApprovalFlow& flow : m_flows) {
            const QString steps = tApproval(QStringLiteral("flows.stepCount"), {QString::number(flow.steps.size())});
            // An active flow passes an empty third part, so an inactive one is the case that is
            // put into words.
            const QString subtitle = joinParts({m_scope.lookup().actionLabel(flow.entityType), steps,
                                                flow.isActive ? QString() : tApproval(QStringLiteral("flows.inactive"))});
            ui::KeyedRow row = ui::tileRow(flow.id, flow.name, subtitle);
            row.data.insert(ui::TileIconRole, flow.isActive ? QStringLiteral("alt_route") : QStringLiteral("block"));
            rows.append(row);
        }
        m_lines->list()->keyedModel()->setRows(rows);
        m_lines->showList(static_cast<int>(rows.size()));
    }

    LookupScope& m_scope;
    ListOrEmpty* m_lines;
    std::vector<ApprovalFlow> m_flows;
};

QWidget* flowsTab(LookupScope& scope)
{
    auto section = scope.section();
    auto* view = new ui::Watched<std::vector<ApprovalFlow>>(
        approvalViewPolicy(), [section] { return readFlows(section); }, scope.changes(),
        [&scope](ui::Watched<std::vector<ApprovalFlow>>::Reload) { return new FlowsContent(scope); });
    auto* add = mainButton(QStringLiteral("add"), tApproval(QStringLiteral("flows.add")), QStringLiteral("approval-add-flow"));
    // The scope is the connection's context object, so the connection ends with it and the
    // captured reference isn't used afterwards. The empty optional opens the editor without a
    // flow, where a tapped line hands over an existing one.
    QObject::connect(add, &ui::ExtendedFab::clicked, &scope,
                     [&scope] { scope.push(inSection<FlowEditor>(scope, std::optional<ApprovalFlow>())); });
    return withMainButton(view, add);
}

QWidget* tabBodyFor(ApprovalTab tab, LookupScope& scope)
{
    switch (tab) {
    case ApprovalTab::inbox:
        return requestsTab(scope, true);
    case ApprovalTab::requests:
        return requestsTab(scope, false);
    case ApprovalTab::flows:
        return flowsTab(scope);
    case ApprovalTab::delegates:
        return makeDelegatesTab(scope);
    case ApprovalTab::approvers:
        return makeApproversTab(scope);
    }
    // Reached by a value outside the enum. The caller names the result and adds it to the stack,
    // so it must not be null.
    return new QWidget;
}

} // namespace

// What the page shows once the lookup has loaded: the scope that holds it, the title, the tab
// labels and the chosen tab's body.
class ApprovalPage::Content : public ui::WatchedContent<std::shared_ptr<const ApprovalLookup>> {
public:
    // Makes just the empty column. The scope and the tabs need a lookup and wait for the first
    // showValue().
    explicit Content(std::shared_ptr<ApprovalSection> section) : m_section(std::move(section))
    {
        setObjectName(QStringLiteral("approval-page-content"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
    }

    void showValue(const std::shared_ptr<const ApprovalLookup>& lookup) override
    {
        // Every lookup after the first ends here. The widgets are kept, and with them the chosen
        // tab, while the lists redraw on the scope's lookupChanged. The set of tabs also stays as
        // it was at the first lookup.
        if (m_scope) {
            m_scope->setLookup(lookup);
            return;
        }
        // Must exist before the tab bodies, since each of them is built with a reference to it.
        m_scope = new LookupScope(m_section, lookup);
        m_scope->setObjectName(QStringLiteral("approval-scope"));
        m_column->addWidget(m_scope);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::AppBar(tApproval(QStringLiteral("tabs.title"))));

        // From here on m_tabs translates between a tab and its place in the bar and the stack.
        // With requests, flows and approvers shown, flows is index 1 in both, although its enum
        // value is 2.
        m_tabs = approvalTabs(m_section->backend());
        QStringList labels;
        for (ApprovalTab tab : m_tabs)
            labels.append(tabLabel(tab));
        m_bar = new ui::AppSegmented(labels, 0);
        m_bar->setObjectName(QStringLiteral("approval-tabs"));
        // The bar gets its own scroll area, so that on a narrow window the labels scroll sideways
        // instead of forcing the page to be wider.
        auto* barScroll = new QScrollArea;
        barScroll->setObjectName(QStringLiteral("approval-tabs-scroll"));
        barScroll->setFrameShape(QFrame::NoFrame);
        barScroll->setWidgetResizable(true);
        barScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        barScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        barScroll->viewport()->setAutoFillBackground(false);
        auto* barHolder = new QWidget;
        auto* barRow = new QHBoxLayout(barHolder);
        barRow->setContentsMargins(16, 0, 16, 8);
        barRow->addWidget(m_bar);
        barScroll->setWidget(barHolder);
        // QScrollArea::setWidget() turns the widget's background fill on, so it can be turned off
        // only after that call.
        barHolder->setAutoFillBackground(false);
        // Holds the strip at the height of one bar. The hint is read once the bar is in its row,
        // as it has to include the bar and the bottom margin of 8.
        barScroll->setFixedHeight(barHolder->sizeHint().height());
        column->addWidget(barScroll);

        m_stack = new QStackedWidget;
        m_stack->setObjectName(QStringLiteral("approval-tab-bodies"));
        // All bodies are built up front, so a change of tab just switches the stack's page and
        // each list keeps its state.
        for (ApprovalTab tab : m_tabs) {
            QWidget* tabBody = tabBodyFor(tab, *m_scope);
            // Set after the body is built, so it replaces any name the builder gave the outer
            // widget.
            tabBody->setObjectName(tabName(tab));
            m_stack->addWidget(tabBody);
        }
        column->addWidget(m_stack, 1);
        m_scope->setChild(body);
        // The tapped index is used as it is for both, since segments and pages were added in the
        // order of m_tabs.
        connect(m_bar, &ui::AppSegmented::segmentTapped, this, [this](int index) {
            m_bar->setSelected(index);
            m_stack->setCurrentIndex(index);
        });
    }

    LookupScope* scope() const { return m_scope; }
    const QList<ApprovalTab>& tabs() const { return m_tabs; }
    QWidget* body(ApprovalTab tab) const
    {
        // A tab this device doesn't have gives -1 and so null. The same test covers the time
        // before the first lookup, when m_tabs is empty and there is no stack yet.
        const auto at = m_tabs.indexOf(tab);
        return at >= 0 ? m_stack->widget(static_cast<int>(at)) : nullptr;
    }
    void select(ApprovalTab tab)
    {
        const auto at = m_tabs.indexOf(tab);
        // An unknown tab leaves the present choice as it is, and the bar and stack pointers aren't
        // touched while they are null.
        if (at < 0)
            return;
        m_bar->setSelected(static_cast<int>(at));
        m_stack->setCurrentIndex(static_cast<int>(at));
    }
    ApprovalTab selected() const { return m_tabs.value(m_stack->currentIndex(), ApprovalTab::requests); }

private:
    std::shared_ptr<ApprovalSection> m_section;
    QVBoxLayout* m_column;
    // Null until the first showValue(), which uses it to tell building from updating.
    LookupScope* m_scope = nullptr;
    QList<ApprovalTab> m_tabs;
    ui::AppSegmented* m_bar = nullptr;
    QStackedWidget* m_stack = nullptr;
};

// This constructor and the container one just make the section and delegate; the page itself is
// put together in the one that takes a section.
ApprovalPage::ApprovalPage(ApprovalBackend* backend, PageHost pages, const Clock& clock, QWidget* parent)
    : ApprovalPage(std::make_shared<ApprovalSection>(backend, std::move(pages), clock), parent)
{
}

ApprovalPage::ApprovalPage(Container& container, PageHost pages, QWidget* parent)
    : ApprovalPage(std::make_shared<ApprovalSection>(container, std::move(pages)), parent)
{
}

ApprovalPage::ApprovalPage(std::shared_ptr<ApprovalSection> section, QWidget* parent)
    : QWidget(parent), m_section(std::move(section))
{
    setObjectName(QStringLiteral("approval-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The lambdas capture this copy and not the page, so neither a running load nor the builder
    // reaches back into it.
    auto s = m_section;
    m_view = new ui::Watched<std::shared_ptr<const ApprovalLookup>>(
        approvalViewPolicy(), [s] { return readLookup(s); }, m_section->changes(),
        [s](ui::Watched<std::shared_ptr<const ApprovalLookup>>::Reload) { return new Content(s); });
    column->addWidget(m_view);
}

LookupScope* ApprovalPage::scope() const
{
    // The cast relies on the builder in the constructor, which makes nothing but Content. A null
    // content stays null through it. The other accessors work the same way.
    auto* content = static_cast<Content*>(m_view->content());
    return content ? content->scope() : nullptr;
}

QList<ApprovalTab> ApprovalPage::tabs() const
{
    auto* content = static_cast<Content*>(m_view->content());
    return content ? content->tabs() : QList<ApprovalTab>{};
}

QWidget* ApprovalPage::tabBody(ApprovalTab tab) const
{
    auto* content = static_cast<Content*>(m_view->content());
    return content ? content->body(tab) : nullptr;
}

void ApprovalPage::selectTab(ApprovalTab tab)
{
    if (auto* content = static_cast<Content*>(m_view->content()))
        content->select(tab);
}

ApprovalTab ApprovalPage::selectedTab() const
{
    // Without content the answer is requests, the one tab that approvalTabs() gives to every
    // device.
    auto* content = static_cast<Content*>(m_view->content());
    return content ? content->selected() : ApprovalTab::requests;
}

} // namespace tarvo::approvals

#include "moc_approval_page.cpp"

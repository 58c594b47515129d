#include "tarvo_app/person_sections.h"

#include "approvals/phone_backend.h"
#include "approvals/screens/approval_page.h"
#include "approvals/screens/decision_sheet.h"
#include "back_office/approvals_bridge.h"
#include "back_office/screens/back_office_page.h"
#include "back_office/screens/browser_code_page.h"
#include "back_office/screens/browser_invite_page.h"
#include "core/error.h"
#include "expense/expense_backend.h"
#include "expense/expense_strings.h"
#include "expense/screens/expense_page.h"
#include "head_admin/screens/head_shell_pages.h"
#include "leave/leave_backend.h"
#include "leave/leave_strings.h"
#include "leave/screens/leave_page.h"
#include "news/announcements_backend.h"
#include "news/announcements_strings.h"
#include "news/screens/announcements_page.h"
#include "news/unread_count.h"
#include "tarvo_app/attendance_section.h"
#include "tarvo_app/catalog_sections.h"
#include "tarvo_app/people_sections.h"
#include "tarvo_app/head_section.h"
#include "tarvo_app/receipt_photos.h"

#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tarvo::app {

namespace {

// A section's page with the scope it was built in: the page goes first, then the scope.
class ScopedPage final : public QWidget {
public:
    ScopedPage(QWidget* page, std::unique_ptr<Container> scope) : m_page(page), m_scope(std::move(scope))
    {
        setObjectName(QStringLiteral("section-scope"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(page);
    }
    ~ScopedPage() override
    {
        delete m_page.data();
        m_scope.reset();
    }

private:
    QPointer<QWidget> m_page;
    std::unique_ptr<Container> m_scope;
};

// The platform's approval keys of the app's configuration (none on a platform that keeps none).
std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeysOf(const person::SectionContext& context)
{
    if (!context.container)
        return nullptr;
    return context.container->read(person::tarvoConfigProvider).approvalKeys;
}

const QString kNewsTopic = QStringLiteral("announcements");

// A link's one count of unread news: the news package's counter, which the news page sets after
// every read, and the section's badge, which shows what the counter holds.
class NewsUnread final : public QObject {
public:
    explicit NewsUnread(head_link::ShellLink& link)
        : m_count(std::make_shared<ViaHead<news::AnnouncementsBackend>>(borrowedLink(link), kNewsTopic, false))
    {
        connect(&m_count, &news::UnreadCount::changed, this, [this] {
            const std::optional<qint64> value = m_count.value();
            m_badge.setValue(value ? std::optional<int>(int(std::clamp<qint64>(*value, 0, std::numeric_limits<int>::max())))
                                   : std::nullopt);
        });
    }
    news::UnreadCount* count() { return &m_count; }
    person::UnreadCount* badge() { return &m_badge; }

private:
    news::UnreadCount m_count;
    person::UnreadCount m_badge;
};

// The host's receipt picker as the claims page asks for it.
QCoro::Task<std::optional<expense::ReceiptPhoto>> pickClaimReceipt(QObject* context)
{
    auto picking = pickReceipt(qobject_cast<QWidget*>(context));
    const std::optional<ReceiptPhoto> photo = co_await std::move(picking);
    if (!photo)
        co_return std::nullopt;
    co_return expense::ReceiptPhoto{photo->bytes, photo->mime};
}

// The news count of a link: made on first use (the section's badge or its page), the same one
// afterwards, gone with the link.
NewsUnread* newsUnreadOn(head_link::ShellLink& link)
{
    return onLink<NewsUnread>(link, QStringLiteral("news-unread"), [&link] { return new NewsUnread(link); });
}

} // namespace

HeadBinding::HeadBinding(std::shared_ptr<head_link::ShellLink> link, QString topic, bool canManage)
    : m_link(std::move(link)), m_topic(std::move(topic)), m_canManage(canManage)
{
    if (!m_link)
        throw ArgumentError(QStringLiteral("A feature's port needs the link to the head"), QStringLiteral("link"),
                            QStringLiteral("null"));
    // The listener is the stream's child: it stops when the port goes.
    auto* listener = m_link->changesOf(m_topic, &m_changes);
    QObject::connect(listener, &head_link::TopicChanges::changes, &m_changes, &ChangeStream::notify);
}

QCoro::Task<Json> HeadBinding::call(QString name, Json args)
{
    if (args.is_null())
        args = Json::object();
    return m_link->call(std::move(name), std::move(args));
}

QCoro::Task<Json> HeadBinding::command(QString name, Json args)
{
    if (args.is_null())
        args = Json::object();
    return m_link->command(std::move(name), std::move(args));
}

std::shared_ptr<head_link::ShellLink> borrowedLink(head_link::ShellLink& link)
{
    return std::shared_ptr<head_link::ShellLink>(std::shared_ptr<void>(), &link);
}

bool ownerOrAdmin(const sync::DeviceCertificate& certificate)
{
    return person::managesCompany(certificate);
}

bool ownerOnly(const sync::DeviceCertificate& certificate)
{
    return certificate.role == sync::DeviceRole::Owner;
}

bool nobody(const sync::DeviceCertificate&)
{
    return false;
}

Container& SectionScope::container()
{
    if (!m_scope) {
        m_scope = m_context.container ? m_context.container->child(std::move(m_overrides))
                                      : std::make_unique<Container>(std::move(m_overrides));
        m_overrides.clear();
    }
    return *m_scope;
}

QWidget* SectionScope::keep(QWidget* page)
{
    if (!page)
        return nullptr;
    if (!m_scope)
        return page;
    return new ScopedPage(page, std::move(m_scope));
}

person::SectionPageFactory scopedPage(ScopedPageBuilder page)
{
    return [page = std::move(page)](const person::SectionContext& context) -> QWidget* {
        SectionScope scope(context);
        QWidget* built = page(scope);
        return scope.keep(built);
    };
}

person::TarvoSection featureSection(SectionLook look, ScopedPageBuilder page)
{
    person::TarvoSection section;
    section.id = std::move(look.id);
    section.label = std::move(look.label);
    section.icon = std::move(look.icon);
    section.feature = std::move(look.feature);
    section.canSee = std::move(look.canSee);
    section.builder = scopedPage(std::move(page));
    return section;
}

person::TarvoSection announcementsSection()
{
    person::TarvoSection section = featureSection(
        {QStringLiteral("announcements"), news::tAnnouncements(QStringLiteral("section")), QStringLiteral("campaign"),
         kNewsTopic},
        [](SectionScope& scope) -> QWidget* {
            scope.bind(news::announcementsBackendProvider, scope.viaHead<news::AnnouncementsBackend>(kNewsTopic, ownerOrAdmin));
            auto counter = std::make_shared<news::UnreadCountSlot>();
            counter->count = newsUnreadOn(*scope.link())->count();
            scope.bind(news::unreadCountProvider, std::move(counter));
            return new news::AnnouncementsPage(scope.container());
        });
    section.unreadOn = [](head_link::ShellLink& link) -> person::UnreadCount* { return newsUnreadOn(link)->badge(); };
    return section;
}

person::TarvoSection leaveSection()
{
    return featureSection({QStringLiteral("leave"), leave::tLeave(QStringLiteral("section")), QStringLiteral("beach_access"),
                           QStringLiteral("leave")},
                          [](SectionScope& scope) -> QWidget* {
                              scope.bind(leave::leaveBackendProvider,
                                         scope.viaHead<leave::LeaveBackend>(QStringLiteral("leave"), ownerOrAdmin));
                              return new leave::LeavePage(scope.container());
                          });
}

person::TarvoSection expenseSection()
{
    return featureSection({QStringLiteral("expense"), expense::tExpense(QStringLiteral("section")),
                           QStringLiteral("receipt_long"), QStringLiteral("expense")},
                          [](SectionScope& scope) -> QWidget* {
                              scope.bind(expense::expenseBackendProvider,
                                         scope.viaHead<expense::ExpenseBackend>(QStringLiteral("expense"), ownerOrAdmin));
                              auto picker = std::make_shared<expense::ReceiptPicker>();
                              picker->pick = pickClaimReceipt;
                              scope.bind(expense::receiptPickerProvider, std::move(picker));
                              return new expense::ExpensePage(scope.container());
                          });
}

QList<person::TarvoSection> personSections()
{
    QList<person::TarvoSection> sections;
    // One line per section, in this order: attendance, announcements, leave, expense, catalog,
    // sales, people, me, then the head page.
    sections.append(attendanceSection());
    sections.append(announcementsSection());
    sections.append(leaveSection());
    sections.append(expenseSection());
    sections.append(catalogSection());
    sections.append(salesSection());
    sections.append(peopleSection());
    sections.append(meSection());
    sections.append(headPageSection());
    return sections;
}

person::SectionPageFactory approvalsPage()
{
    return scopedPage([](SectionScope& scope) -> QWidget* {
        const person::SectionContext& context = scope.context();
        std::shared_ptr<approvals::ApprovalBackend> port =
            std::make_shared<approvals::PhoneApprovalBackend>(context.phone->enrolment, context.link, approvalKeysOf(context));
        scope.bind(approvals::approvalBackendProvider, std::move(port));
        return new approvals::ApprovalPage(scope.container(), approvals::PageHost::inSectionNavigator());
    });
}

QCoro::Task<std::optional<back_office::BridgeChoice>> confirmOnSheet(QWidget* over,
                                                                    std::shared_ptr<back_office::PendingApproval> pending,
                                                                    back_office::BridgeChoice asked)
{
    const approvals::PendingDecision* decision = pending ? back_office::pendingDecisionOf(*pending) : nullptr;
    if (!decision)
        co_return std::nullopt;
    auto showing = approvals::showDecisionSheet(over, *decision, back_office::approvalActionOf(asked.action), asked.comments);
    const std::optional<approvals::DecisionChoice> chosen = co_await std::move(showing);
    if (!chosen)
        co_return std::nullopt;
    switch (chosen->action) {
    case approvals::ApprovalActionType::approved:
        co_return back_office::BridgeChoice{back_office::BridgeAction::approved, chosen->comments};
    case approvals::ApprovalActionType::rejected:
        co_return back_office::BridgeChoice{back_office::BridgeAction::rejected, chosen->comments};
    default:
        co_return std::nullopt;
    }
}

BackOfficePageFactory backOfficePage()
{
    return [](const person::SectionContext& context, person::BackOfficeRequest* request) -> QWidget* {
        auto* page = new back_office::BackOfficePage(context.link, nullptr, &confirmOnSheet);
        auto* backend = new approvals::PhoneApprovalBackend(context.phone->enrolment, context.link, approvalKeysOf(context), page);
        page->setApprovals(std::make_shared<back_office::ApprovalsBridge>(backend));
        if (request) {
            const auto follow = [page, request] {
                if (request->value())
                    page->open(request->value()->path);
            };
            QObject::connect(request, &person::BackOfficeRequest::changed, page, follow);
            follow();
        }
        return page;
    };
}

person::SectionPageFactory browserCodePage()
{
    return [](const person::SectionContext& context) -> QWidget* { return new back_office::BrowserCodePage(context.link); };
}

person::SectionPageFactory browserInvitePage()
{
    return [](const person::SectionContext& context) -> QWidget* { return new back_office::BrowserInvitePage(context.link); };
}

std::shared_ptr<person::ShellPages> personShellPages()
{
    // The head pages' pages and tiles first, then the pages of other packages.
    auto pages = std::make_shared<person::ShellPages>(person::withHeadPages(person::ShellPages()));
    pages->approvals = approvalsPage();
    pages->backOffice = backOfficePage();
    pages->browserCode = browserCodePage();
    pages->browserInvite = browserInvitePage();
    return pages;
}

} // namespace tarvo::app

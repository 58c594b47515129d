/*
 * Turns the features' sections, and the pages that join several features, into what the person
 * app's shell shows. Little is built here: the functions return factories, and a page comes into
 * being when the shell calls one with a section context, from which it takes the link, the phone
 * and the app's container. Pages that need a dependency scope go through person_ui::buildPage; the
 * others are made directly. Approvals can be decided on two paths, the approvals page and the back
 * office, and each builds its own phone backend from the same link and approval keys.
 */
#include "tarvo_app/person_sections.h"

#include "approvals/phone_backend.h"
#include "approvals/screens/approval_page.h"
#include "approvals/screens/decision_sheet.h"
#include "back_office/approvals_bridge.h"
#include "back_office/screens/back_office_page.h"
#include "back_office/screens/browser_code_page.h"
#include "back_office/screens/browser_invite_page.h"
#include "catalog/screens/catalog_link.h"
#include "catalog/screens/person_cashier.h"
#include "core/error.h"
#include "head_admin/screens/head_shell_pages.h"
#include "people/person.h"
#include "people/screens/person_tiles.h"
#include "person/screens/person_terms_line.h"

#include <QWidget>

namespace tarvo::app {

namespace {

// The platform's approval keys of the app's configuration (none on a platform that keeps none).
std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeysOf(const person::SectionContext& context)
{
    // A context may come without a container; the backend then gets no approval keys, just as on a
    // platform that keeps none.
    if (!context.container)
        return nullptr;
    return context.container->read(person::tarvoConfigProvider).approvalKeys;
}

// The company's people by id, for the names of requesters in the approvals section. A device
// that may not read the people list fails here, and its requesters keep their ids.
QCoro::Task<QHash<QString, QString>> peopleNamesOver(std::shared_ptr<head_link::ShellLink> link)
{
    auto asking = link->call(QStringLiteral("people.list"), Json::object());
    const Json answer = co_await std::move(asking);
    QHash<QString, QString> names;
    // Someone without a name is left out, so a lookup by that id finds nothing and the id shows
    // instead of a blank. Should an id come twice, the later entry wins.
    for (const people::Person& person : people::BranchDirectory::fromJson(answer).people)
        if (!person.name.isEmpty())
            names.insert(person.id, person.name);
    co_return names;
}

} // namespace

person_ui::FeatureContext featureContextOf(const person::SectionContext& context)
{
    // Without a container the last field stays an empty function, so a page has to test `vault`
    // before calling it. With one, the function holds the container by bare pointer and may be
    // called only while the container exists.
    person_ui::FeatureContext made{context.link, context.certificate, context.phone, context.container, {}};
    if (Container* app = context.container)
        made.vault = [app] { return app->readShared(person::tarvoVaultProvider); };
    return made;
}

person::TarvoSection personSectionOf(person_ui::FeatureSection section)
{
    person::TarvoSection made;
    // These fields are copied out before the builder below moves the whole section into itself;
    // read after that move, they would be empty.
    made.id = section.id;
    made.label = section.label;
    made.icon = section.icon;
    made.feature = section.service;
    made.canSee = section.canSee;
    made.unreadOn = section.badgeOn;
    // The builder owns the feature's section and can be called repeatedly, each time building a
    // new page from it. The context is used only during the call and is not kept.
    made.builder = [section = std::move(section)](const person::SectionContext& context) -> QWidget* {
        return person_ui::buildPage(section, featureContextOf(context));
    };
    return made;
}

QList<person::TarvoSection> personSections()
{
    QList<person::TarvoSection> sections;
    // The list is made for this loop alone, so its sections can be moved out rather than copied.
    // Features keep their order, and so do the sections within each.
    for (person_ui::PersonFeature& feature : personFeatures()) {
        for (person_ui::FeatureSection& section : feature.sections)
            sections.append(personSectionOf(std::move(section)));
    }
    return sections;
}

people::PersonTileMaker personTileMaker()
{
    people::PersonTileMaker maker;
    // Tiles are made later, person by person, so each maker holds its own share of the link
    // instead of a reference to the context.
    maker.make = [](const person_ui::FeatureContext& context) {
        std::shared_ptr<head_link::ShellLink> link = context.link;
        // The cashier tile over the link's catalogue first.
        people::PersonTiles tiles{[link](const people::Person& shown) -> QWidget* {
            return new catalog::PersonCashier(catalog::catalogOf(*link), shown.id, shown.name, shown.branch, shown.active);
        }};
        // Then, on the owner's device, whether the person accepted the terms.
        if (person_ui::ownerOnly(context.certificate))
            tiles.append([link](const people::Person& shown) { return new person::PersonTermsLine(link, shown.id); });
        return tiles;
    };
    return maker;
}

person::SectionPageFactory approvalsPage()
{
    return [](const person::SectionContext& context) -> QWidget* {
        // This section has no id or label and never reaches the shell's list. It exists only so
        // that buildPage gives the approvals page a scope of its own.
        person_ui::FeatureSection section;
        // The context is captured by reference, so this function must run before the factory
        // returns. The section is therefore local and not stored.
        section.page = [&context](person_ui::FeatureScope& scope) -> QWidget* {
            auto phone = std::make_shared<approvals::PhoneApprovalBackend>(context.phone->enrolment, context.link,
                                                                            approvalKeysOf(context));
            // The names are fetched after the context may have gone, so the function below holds
            // the link itself.
            std::shared_ptr<head_link::ShellLink> link = context.link;
            phone->setPersonNames([link] { return peopleNamesOver(link); });
            // The names are set while the pointer still has the concrete type; the provider is
            // then bound to the interface. The binding has to come before the page, which is given
            // this scope's container.
            std::shared_ptr<approvals::ApprovalBackend> port = std::move(phone);
            scope.bind(approvals::approvalBackendProvider, std::move(port));
            return new approvals::ApprovalPage(scope.container(), approvals::PageHost::inSectionNavigator());
        };
        return person_ui::buildPage(section, featureContextOf(context));
    };
}

QCoro::Task<std::optional<back_office::BridgeChoice>> confirmOnSheet(QWidget* over,
                                                                    std::shared_ptr<back_office::PendingApproval> pending,
                                                                    back_office::BridgeChoice asked)
{
    // `decision` points into `pending`, which this coroutine holds by value, so it stays valid
    // while the sheet is open. A null `pending` ends like one that is not the approvals'.
    const approvals::PendingDecision* decision = pending ? back_office::pendingDecisionOf(*pending) : nullptr;
    if (!decision)
        co_return std::nullopt;
    auto showing = approvals::showDecisionSheet(over, *decision, back_office::approvalActionOf(asked.action), asked.comments);
    const std::optional<approvals::DecisionChoice> chosen = co_await std::move(showing);
    if (!chosen)
        co_return std::nullopt;
    // What counts is the sheet's answer, not what the page asked: if the page asked to approve and
    // the sheet comes back with a rejection and a comment, the rejection and that comment are
    // returned. An action other than these two counts as no answer.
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
            // Called once by hand for a request that was set before the page existed, then at each
            // change. With no value the page stays where it is. Having the page as the
            // connection's context ends the connection with it, so the bare pointer is not used
            // afterwards.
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
    // The link is all this page needs, so it is made without a scope.
    return [](const person::SectionContext& context) -> QWidget* { return new back_office::BrowserCodePage(context.link); };
}

person::SectionPageFactory browserInvitePage()
{
    return [](const person::SectionContext& context) -> QWidget* { return new back_office::BrowserInvitePage(context.link); };
}

std::shared_ptr<person::ShellPages> personShellPages()
{
    // The head pages' pages and tiles first, then the pages of other packages.
    auto pages = std::make_shared<person::ShellPages>(head_admin::withHeadPages(person::ShellPages()));
    // Set after the head pages, so these four replace whatever withHeadPages put in the same
    // places.
    pages->approvals = approvalsPage();
    pages->backOffice = backOfficePage();
    pages->browserCode = browserCodePage();
    pages->browserInvite = browserInvitePage();
    return pages;
}

} // namespace tarvo::app

#pragma once

#include "person/person_config.h"
#include "person_ui/person_feature.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tarvo::back_office {
struct BridgeChoice;
class PendingApproval;
}
namespace tarvo::people {
struct PersonTileMaker;
}
namespace tarvo::person {
class BackOfficeRequest;
struct ShellPages;
}

// Person mode's features as the composition lists them: each feature's screens export its sections
// (person_ui::PersonFeature), and the composition turns them into the person app's sections, in
// the order of the home screen, and adds the pages that join several features.
namespace tarvo::app {

// The context of a feature's page for a section's context: the secret store is the person app's,
// read from its scope when the page first asks for it.
person_ui::FeatureContext featureContextOf(const person::SectionContext& context);

// A feature's section as the person app's shell shows it: the page is built in a dependency scope
// of its own (person_ui::buildPage), which goes after the page.
person::TarvoSection personSectionOf(person_ui::FeatureSection section);

// The person-mode features in the order of the home screen (attendance, announcements, leave,
// expense, catalog and sales, people and me, then the head page), made at each call, so their
// labels take the language of the moment. The list is written by the configuration from the
// features the build names (TARVO_PERSON_FEATURES): each one's screens export personFeature().
QList<person_ui::PersonFeature> personFeatures();

// The sections of person mode: every feature's, in the order of personFeatures().
QList<person::TarvoSection> personSections();

// The extra tiles of each person's page in the people section, in their order: the cashier tile
// over the link's catalogue, then, on the owner's device, whether the person accepted the terms.
people::PersonTileMaker personTileMaker();

// The approvals page of a phone, which the shell offers to every approving device: its port is
// the phone's approval backend over the section's link, with the platform's approval keys of the
// app's configuration (none on a platform that keeps none).
person::SectionPageFactory approvalsPage();

// The back office over the section's link: its signing bridge confirms each ask on the approvals'
// decision sheet and decides through the phone's approval backend, and the page opens what a
// tapped notice asks for.
// The back office's ask confirmed on the approvals' decision sheet over `over`, filled in with what
// the page asked; nothing when the person closes it or the pending decision is not the approvals'.
[[nodiscard]] QCoro::Task<std::optional<back_office::BridgeChoice>> confirmOnSheet(
    QWidget* over, std::shared_ptr<back_office::PendingApproval> pending, back_office::BridgeChoice asked);
using BackOfficePageFactory = std::function<QWidget*(const person::SectionContext& context, person::BackOfficeRequest* request)>;
BackOfficePageFactory backOfficePage();

// The sign-in codes for a browser over the section's link: the device's person's own, and one
// asked for someone else.
person::SectionPageFactory browserCodePage();
person::SectionPageFactory browserInvitePage();

// The pages other packages plug into the person app's screens: the head pages' own, then the
// approvals, the back office and the browser codes.
std::shared_ptr<person::ShellPages> personShellPages();

} // namespace tarvo::app

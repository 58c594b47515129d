#pragma once

#include "back_office/signing_bridge.h"
#include "core/change_stream.h"
#include "core/container.h"
#include "core/json.h"
#include "head_link/head_vault.h"
#include "head_link/shell_link.h"
#include "person/person_config.h"
#include "person/screens/shell_pages.h"
#include "sync/identity/certificates.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// How person mode's feature sections reach the head. A feature package declares its port (a
// class with call, command, changes and canManage) and a provider that fails until the host binds
// it; the composition binds the port to the device's link in a dependency scope around the
// section's page:
//
//     person::TarvoSection leaveSection()
//     {
//         return featureSection({"leave", tLeave("section"), "beach_access", "leave"}, [](SectionScope& scope) {
//             scope.bind(leave::leaveBackendProvider, scope.viaHead<leave::LeaveBackend>("leave", ownerOrAdmin));
//             return new leave::LeavePage(scope.container());
//         });
//     }
//
// and adds its one line to personSections() (person_sections.cpp), in the order of the home screen.
namespace tarvo::app {

// What every feature port's binding to the link does, written once: calls and commands go over the
// link unchanged (a call without arguments sends an empty object), the change stream fires on every
// notice of the feature's topic and after every connection of the link (a notice naming no topic).
class HeadBinding {
public:
    HeadBinding(std::shared_ptr<head_link::ShellLink> link, QString topic, bool canManage);
    HeadBinding(const HeadBinding&) = delete;
    HeadBinding& operator=(const HeadBinding&) = delete;

    [[nodiscard]] QCoro::Task<Json> call(QString name, Json args);
    [[nodiscard]] QCoro::Task<Json> command(QString name, Json args);
    ChangeStream* changes() { return &m_changes; }
    bool canManage() const { return m_canManage; }
    const QString& topic() const { return m_topic; }

private:
    std::shared_ptr<head_link::ShellLink> m_link;
    QString m_topic;
    bool m_canManage;
    ChangeStream m_changes;
};

// A feature's port over the device's link to its head, for every port of the one shape:
//     QCoro::Task<Json> call(QString name, Json args), QCoro::Task<Json> command(QString name, Json args),
//     ChangeStream* changes(), bool canManage() const.
template <class Port>
class ViaHead final : public Port {
public:
    ViaHead(std::shared_ptr<head_link::ShellLink> link, QString topic, bool canManage)
        : m_binding(std::move(link), std::move(topic), canManage)
    {
    }

    [[nodiscard]] QCoro::Task<Json> call(QString name, Json args) override
    {
        return m_binding.call(std::move(name), std::move(args));
    }
    [[nodiscard]] QCoro::Task<Json> command(QString name, Json args) override
    {
        return m_binding.command(std::move(name), std::move(args));
    }
    ChangeStream* changes() override { return m_binding.changes(); }
    bool canManage() const override { return m_binding.canManage(); }

private:
    HeadBinding m_binding;
};

// A feature's text store (read and write of texts by key) over the device's secret store; the
// attendance package keeps its consent mark and its punch outbox there.
template <class Store>
class InVault final : public Store {
public:
    explicit InVault(std::shared_ptr<head_link::HeadVault> vault) : m_vault(std::move(vault)) {}

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key) override { return m_vault->read(std::move(key)); }
    [[nodiscard]] QCoro::Task<void> write(QString key, QString value) override
    {
        return m_vault->write(std::move(key), std::move(value));
    }

private:
    std::shared_ptr<head_link::HeadVault> m_vault;
};

// The link as a pointer that does not keep it alive, for the objects the link owns (onLink): they
// go before it, so they never outlive it.
std::shared_ptr<head_link::ShellLink> borrowedLink(head_link::ShellLink& link);

// One object per link, made on first use and handed out again on every later use with the same
// key; it is a child of the link, so it goes when the link goes.
template <class T>
T* onLink(head_link::ShellLink& link, const QString& key, const std::function<T*()>& make)
{
    if (T* kept = link.findChild<T*>(key, Qt::FindDirectChildrenOnly))
        return kept;
    T* made = make();
    made->setObjectName(key);
    made->setParent(&link);
    return made;
}

// Who may manage a feature: the role in the device's own certificate.
using ManageRule = bool (*)(const sync::DeviceCertificate& certificate);
// Owners and admins.
bool ownerOrAdmin(const sync::DeviceCertificate& certificate);
// The owner alone.
bool ownerOnly(const sync::DeviceCertificate& certificate);
// Nobody.
bool nobody(const sync::DeviceCertificate& certificate);

// The dependency scope a section's page is built in: the section's bindings are overrides of it,
// and the page that reads them from container() keeps it as long as it lives.
class SectionScope {
public:
    explicit SectionScope(const person::SectionContext& context) : m_context(context) {}

    const person::SectionContext& context() const { return m_context; }
    const std::shared_ptr<head_link::ShellLink>& link() const { return m_context.link; }
    const sync::DeviceCertificate& certificate() const { return m_context.certificate; }

    // Binds `provider` to `value` in the section's scope (before container() is first read).
    template <class T>
    void bind(const Provider<T>& provider, std::shared_ptr<T> value)
    {
        m_overrides.push_back(provider.overrideWithValue(std::move(value)));
    }
    // The feature's port over this section's link, with the topic its changes follow and whether
    // this device may manage the feature.
    template <class Port>
    std::shared_ptr<Port> viaHead(const QString& topic, ManageRule manage) const
    {
        return std::make_shared<ViaHead<Port>>(m_context.link, topic, manage(m_context.certificate));
    }

    // The section's scope: a child of the app's scope with the bindings made so far.
    Container& container();
    // Hands the scope over to the page built in it; the scope goes after the page.
    QWidget* keep(QWidget* page);

private:
    person::SectionContext m_context;
    std::vector<Override> m_overrides;
    std::unique_ptr<Container> m_scope;
};

// What a section shows on the home screen: its id, label (in the language of this start), icon
// (a Material icon name) and the head service it needs (none: shown whatever the head serves).
struct SectionLook {
    QString id;
    QString label;
    QString icon;
    std::optional<QString> feature;
    person::SectionVisibility canSee = person::everyone;
};

// Builds a section's page in its scope: binds what the page reads, then makes the page.
using ScopedPageBuilder = std::function<QWidget*(SectionScope& scope)>;

// A page built inside a dependency scope of its own (a section's page, or a page the shell offers).
person::SectionPageFactory scopedPage(ScopedPageBuilder page);

// A section whose page is built inside a dependency scope of its own.
person::TarvoSection featureSection(SectionLook look, ScopedPageBuilder page);

// The feature sections of person mode, in the order the home screen shows them (attendance,
// announcements, leave, expense, catalog, sales, people, me, then the head page); the labels take
// the language chosen at this start.
QList<person::TarvoSection> personSections();

// "announcements" (News): everyone, when the head serves "announcements"; its badge and its page
// share the link's one count of unread news. Owners and admins manage the news.
person::TarvoSection announcementsSection();
// "leave": everyone, when the head serves "leave"; owners and admins see everyone's leave.
person::TarvoSection leaveSection();
// "expense" (Claims): everyone, when the head serves "expense", with receipt photos from a picked
// picture; owners and admins see everyone's claims.
person::TarvoSection expenseSection();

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

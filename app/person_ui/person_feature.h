#pragma once

#include "core/badge_count.h"
#include "core/container.h"
#include "head_link/head_vault.h"
#include "head_link/link_port.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "sync/identity/certificates.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// What a person-mode feature's screens export: its sections of the home screen, each with the page
// it builds in a dependency scope of its own. The composition lists the features; a feature binds
// its ports in its page's scope:
//
//     person_ui::PersonFeature personFeature()
//     {
//         person_ui::FeatureSection section{"leave", tLeave("section"), "beach_access", "leave"};
//         section.page = [](person_ui::FeatureScope& scope) -> QWidget* {
//             scope.bind(leaveBackendProvider, scope.viaHead("leave", person_ui::ownerOrAdmin));
//             return new LeavePage(scope.container());
//         };
//         return {"leave", {section}};
//     }
namespace tarvo::person_ui {

// Who may see a section or manage a feature: the role in the device's own certificate.
using RoleRule = bool (*)(const sync::DeviceCertificate& certificate);
// Every device.
bool everyone(const sync::DeviceCertificate& certificate);
// Owners and admins.
bool ownerOrAdmin(const sync::DeviceCertificate& certificate);
// The owner alone.
bool ownerOnly(const sync::DeviceCertificate& certificate);
// Nobody.
bool nobody(const sync::DeviceCertificate& certificate);

// What a section's page is built with: the device's link to its head, the device's own
// certificate (the first of its chain), its enrolled state, the person app's dependency scope and
// the person app's secret store (read when first asked for).
struct FeatureContext {
    std::shared_ptr<head_link::ShellLink> link;
    sync::DeviceCertificate certificate;
    std::shared_ptr<const head_link::ShellState> phone;
    Container* container = nullptr;
    std::function<std::shared_ptr<head_link::HeadVault>()> vault;
};

// The dependency scope a section's page is built in: the section's bindings are overrides of it,
// and the page that reads them from container() keeps it as long as it lives.
class FeatureScope {
public:
    explicit FeatureScope(FeatureContext context);
    FeatureScope(const FeatureScope&) = delete;
    FeatureScope& operator=(const FeatureScope&) = delete;
    ~FeatureScope();

    const FeatureContext& context() const { return m_context; }
    const std::shared_ptr<head_link::ShellLink>& link() const { return m_context.link; }
    const sync::DeviceCertificate& certificate() const { return m_context.certificate; }
    // The person app's secret store; StateError when the host gave none.
    std::shared_ptr<head_link::HeadVault> vault() const;

    // Binds `provider` to `value` in the section's scope (before container() is first read).
    template <class T>
    void bind(const Provider<T>& provider, std::shared_ptr<T> value)
    {
        m_overrides.push_back(provider.overrideWithValue(std::move(value)));
    }
    // The feature's port over this section's link, with the topic its changes follow and whether
    // this device may manage the feature.
    std::shared_ptr<HeadPort> viaHead(const QString& topic, RoleRule manage) const;

    // The section's scope: a child of the app's scope with the bindings made so far.
    Container& container();
    // Hands the scope over to the page built in it; the scope goes after the page.
    QWidget* keep(QWidget* page);

private:
    FeatureContext m_context;
    std::vector<Override> m_overrides;
    std::unique_ptr<Container> m_scope;
};

// Builds a section's page in its scope: binds what the page reads, then makes the page.
using ScopedPageBuilder = std::function<QWidget*(FeatureScope& scope)>;

// One section of the home screen: its stable id (notification taps find their page by it), its
// label in the language of this start, its icon (a Material icon name), the head service it needs
// (none: shown whatever the head serves), who may see it, its page and the source of its unread
// badge (none: no badge).
struct FeatureSection {
    QString id;
    QString label;
    QString icon;
    std::optional<QString> service;
    RoleRule canSee = everyone;
    ScopedPageBuilder page;
    // The badge's count for a link; the count belongs to the link's side (kept with onLink).
    std::function<BadgeCount*(head_link::ShellLink& link)> badgeOn;
};

// A person-mode feature as its screens export it: its name and its sections in the order of the
// home screen, their labels in the language of the moment it is made.
struct PersonFeature {
    QString name;
    QList<FeatureSection> sections;
};

// Builds the section's page in a scope of its own over `context` and hands the scope to the page.
QWidget* buildPage(const FeatureSection& section, FeatureContext context);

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

// A feature's text store (read and write of texts by key) over the person app's secret store.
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

} // namespace tarvo::person_ui

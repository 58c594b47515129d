/*
 * Builds a section's page together with the container its objects live in, and ties their
 * lifetimes. buildPage makes a FeatureScope and hands it to the section's builder, which may ask
 * it for the vault, a head port or a container; keep then wraps the page with the container, if
 * one was made. The role rules decide from a device's certificate who may do something.
 */
#include "person_ui/person_feature.h"

#include "core/error.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace tarvo::person_ui {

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
        // Deleted by hand because a child widget would otherwise go only in QWidget's destructor,
        // after the scope the page may still use. The QPointer is null if the page is already
        // gone, and deleting null does nothing.
        delete m_page.data();
        m_scope.reset();
    }

private:
    QPointer<QWidget> m_page;
    std::unique_ptr<Container> m_scope;
};

} // namespace

bool everyone(const sync::DeviceCertificate&)
{
    return true;
}

bool ownerOrAdmin(const sync::DeviceCertificate& certificate)
{
    return certificate.role == sync::DeviceRole::Owner || certificate.role == sync::DeviceRole::Admin;
}

bool ownerOnly(const sync::DeviceCertificate& certificate)
{
    return certificate.role == sync::DeviceRole::Owner;
}

bool nobody(const sync::DeviceCertificate&)
{
    return false;
}

FeatureScope::FeatureScope(FeatureContext context) : m_context(std::move(context)) {}

FeatureScope::~FeatureScope() = default;

std::shared_ptr<head_link::HeadVault> FeatureScope::vault() const
{
    if (!m_context.vault)
        throw StateError(QStringLiteral("The section's host gave no secret store"));
    return m_context.vault();
}

std::shared_ptr<HeadPort> FeatureScope::viaHead(const QString& topic, RoleRule manage) const
{
    // The rule is applied once, here: the port gets its yes or no, not the rule.
    return std::make_shared<head_link::LinkPort>(m_context.link, topic, manage(m_context.certificate));
}

Container& FeatureScope::container()
{
    // Made on first use, as a child of the host's container where there is one. The overrides are
    // moved in at that point, so they have to be complete before the first call.
    if (!m_scope) {
        m_scope = m_context.container ? m_context.container->child(std::move(m_overrides))
                                      : std::make_unique<Container>(std::move(m_overrides));
        m_overrides.clear();
    }
    return *m_scope;
}

QWidget* FeatureScope::keep(QWidget* page)
{
    if (!page)
        return nullptr;
    // A builder that never asked for a container gets its page back unwrapped.
    if (!m_scope)
        return page;
    return new ScopedPage(page, std::move(m_scope));
}

QWidget* buildPage(const FeatureSection& section, FeatureContext context)
{
    // Lives only for this call, so a page must not hold on to the FeatureScope itself; the
    // container outlasts it inside the wrapper.
    FeatureScope scope(std::move(context));
    QWidget* built = section.page ? section.page(scope) : nullptr;
    return scope.keep(built);
}

std::shared_ptr<head_link::ShellLink> borrowedLink(head_link::ShellLink& link)
{
    // Shares ownership with an empty pointer, so it never deletes the link; the link must outlive
    // every copy.
    return std::shared_ptr<head_link::ShellLink>(std::shared_ptr<void>(), &link);
}

} // namespace tarvo::person_ui

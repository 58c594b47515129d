#include "tarvo_app/person_sections.h"

#include "core/error.h"

#include <QVBoxLayout>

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

person::TarvoSection featureSection(SectionLook look, ScopedPageBuilder page)
{
    person::TarvoSection section;
    section.id = std::move(look.id);
    section.label = std::move(look.label);
    section.icon = std::move(look.icon);
    section.feature = std::move(look.feature);
    section.canSee = std::move(look.canSee);
    section.builder = [page = std::move(page)](const person::SectionContext& context) -> QWidget* {
        SectionScope scope(context);
        QWidget* built = page(scope);
        return scope.keep(built);
    };
    return section;
}

QList<person::TarvoSection> personSections()
{
    QList<person::TarvoSection> sections;
    // One line per section, in this order: attendance, announcements, leave, expense, catalog,
    // sales, people, me, then the head page.
    return sections;
}

} // namespace tarvo::app

/*
 * Finds, builds, keeps and drops the objects of nested dependency scopes. A read goes to the scope
 * that owns the provider, which returns the kept object or builds it while m_building collects
 * what that build reads. The finished object joins m_built with those sources, and invalidation
 * follows them to drop dependents first.
 */
#include "core/container.h"

#include <algorithm>

namespace tarvo {

const Provider<BrandDefinition> brandDefinitionProvider =
    unimplementedPort<BrandDefinition>(QStringLiteral("brandDefinitionProvider"));

Container::Container(std::vector<Override> overrides, Container* parent) : m_parent(parent)
{
    if (m_parent)
        m_parent->m_children.push_back(this);
    for (auto& o : overrides) {
        if (!o.provider)
            throw ArgumentError(QStringLiteral("An override needs a provider"), QStringLiteral("overrides"));
        // A provider listed twice keeps its last override.
        m_overrides[o.provider] = std::move(o.build);
    }
}

Container::~Container()
{
    // Dispose in reverse order of building, so nothing outlives what it was built from.
    while (!m_built.empty()) {
        auto object = std::move(m_built.back().object);
        // The entry leaves m_built before the object dies, so a destructor that asks the container
        // no longer finds it.
        m_built.pop_back();
        object.reset();
    }
    if (m_parent)
        std::erase(m_parent->m_children, this);
}

std::unique_ptr<Container> Container::child(std::vector<Override> overrides)
{
    return std::make_unique<Container>(std::move(overrides), this);
}

// The nearest scope with an override wins, else the root. A provider without one is therefore
// built in the root, and its build does not see overrides made in a child.
Container& Container::ownerOf(const ProviderBase& provider)
{
    for (Container* c = this; c; c = c->m_parent) {
        if (c->m_overrides.count(&provider))
            return *c;
        if (!c->m_parent)
            return *c;
    }
    return *this;
}

const Container& Container::ownerOf(const ProviderBase& provider) const
{
    return const_cast<Container*>(this)->ownerOf(provider);
}

bool Container::exists(const ProviderBase& provider) const
{
    const Container& owner = ownerOf(provider);
    return std::any_of(owner.m_built.begin(), owner.m_built.end(),
                       [&](const Built& b) { return b.provider == &provider; });
}

void Container::invalidate(const ProviderBase& provider)
{
    ownerOf(provider).drop(provider);
}

void Container::drop(const ProviderBase& provider)
{
    const auto builtHere = [&] {
        return std::find_if(m_built.begin(), m_built.end(), [&](const Built& b) { return b.provider == &provider; });
    };
    if (builtHere() == m_built.end())
        return;
    // What was built from it holds it: that goes first.
    dropBuiltFrom(Entry{this, &provider});
    // Searched again because dropping the dependents erases from m_built, which can invalidate an
    // earlier iterator.
    const auto it = builtHere();
    if (it == m_built.end())
        return;
    auto object = std::move(it->object);
    m_built.erase(it);
    object.reset();
}

void Container::dropBuiltFrom(const Entry& source)
{
    // Each drop may take further entries with it, so the search starts afresh from the latest.
    for (;;) {
        const auto dependent = std::find_if(m_built.rbegin(), m_built.rend(), [&](const Built& b) {
            return std::find(b.sources.begin(), b.sources.end(), source) != b.sources.end();
        });
        if (dependent == m_built.rend())
            break;
        drop(*dependent->provider);
    }
    const std::vector<Container*> children = m_children;
    for (Container* child : children)
        child->dropBuiltFrom(source);
}

// The read is noted before the kept objects are searched, so a build also depends on what was
// already there.
std::shared_ptr<void> Container::readAny(const ProviderBase& provider,
                                         const std::function<std::shared_ptr<void>(Container&)>& defaultBuild)
{
    Container& owner = ownerOf(provider);
    // A read during a build of this scope is what that build is made from.
    if (!m_building.empty())
        m_building.back().sources.push_back(Entry{&owner, &provider});
    for (const auto& b : owner.m_built) {
        if (b.provider == &provider)
            return b.object;
    }
    // If A reads B and B reads A, A is still in m_building here; without this test the two would
    // recurse without end.
    if (std::any_of(owner.m_building.begin(), owner.m_building.end(),
                    [&](const Building& b) { return b.provider == &provider; }))
        throw StateError(QStringLiteral("Provider %1 depends on itself").arg(provider.name()));

    owner.m_building.push_back(Building{&provider, {}});
    std::shared_ptr<void> object;
    try {
        auto o = owner.m_overrides.find(&provider);
        // Building runs in the owning scope, so what it reads resolves from there.
        object = o != owner.m_overrides.end() ? o->second(owner) : defaultBuild(owner);
    } catch (...) {
        // Without this a later read would wrongly report that the provider depends on itself.
        owner.m_building.pop_back();
        throw;
    }
    std::vector<Entry> sources = std::move(owner.m_building.back().sources);
    owner.m_building.pop_back();
    if (!object)
        throw StateError(QStringLiteral("Provider %1 built nothing").arg(provider.name()));
    // Added only once built, so objects made during the build stand earlier and are disposed of
    // later.
    owner.m_built.push_back(Built{&provider, object, std::move(sources)});
    return object;
}

// The coroutine keeps its own copy of the list, but container must outlive the task.
QCoro::Task<void> initModules(Container& container, std::vector<FeatureModule*> modules)
{
    for (FeatureModule* module : modules) {
        QCoro::Task<void> starting = module->init(container);
        co_await std::move(starting);
    }
}

} // namespace tarvo

#pragma once

#include "core/error.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvo {

class Container;

// The identity of a provider: one object per declared provider, compared by address.
class ProviderBase {
public:
    explicit ProviderBase(QString name) : m_name(std::move(name)) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    virtual ~ProviderBase() = default;
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

// What a provider or an override yields, type-erased; the container owns it.
using AnyBuild = std::function<std::shared_ptr<void>(Container&)>;

struct Override {
    const ProviderBase* provider;
    AnyBuild build;
};

// A named, lazily built dependency of type T. The container that builds it owns it.
template <typename T>
class Provider : public ProviderBase {
public:
    using Build = std::function<std::shared_ptr<T>(Container&)>;
    Provider(QString name, Build build) : ProviderBase(std::move(name)), m_build(std::move(build)) {}

    std::shared_ptr<T> build(Container& c) const { return m_build(c); }

    // Replaces the provider in a scope with a fixed value.
    Override overrideWithValue(std::shared_ptr<T> value) const
    {
        return Override{this, [value](Container&) { return std::shared_ptr<void>(value); }};
    }
    // Replaces the provider in a scope with another way of building it.
    Override overrideWith(Build build) const
    {
        return Override{this, [build](Container& c) { return std::shared_ptr<void>(build(c)); }};
    }

private:
    Build m_build;
};

// A port: a provider whose build always fails until the host overrides it.
template <typename T>
Provider<T> unimplementedPort(const QString& name)
{
    return Provider<T>(name, [name](Container&) -> std::shared_ptr<T> {
        throw UnimplementedError(
            QStringLiteral("Port %1 has not been overridden. It must be overridden in the application's "
                           "root dependency scope; see the list of overrides at the application's entry.")
                .arg(name));
    });
}

// Holds the objects of one dependency scope. Each provider is built on first read, in the
// nearest scope that overrides it (the root scope when none does), and kept until the scope
// goes or the provider is dropped; a scope disposes of what it built in reverse order. The
// container notes what each build read, so dropping an object drops what was built from it
// first (in this scope and in its child scopes).
class Container {
public:
    explicit Container(std::vector<Override> overrides = {}, Container* parent = nullptr);
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // A child scope with its own overrides; the caller owns it and must drop it before this one.
    std::unique_ptr<Container> child(std::vector<Override> overrides = {});

    template <typename T>
    T& read(const Provider<T>& provider)
    {
        return *static_cast<T*>(readAny(provider, [&provider](Container& c) {
                                    return std::shared_ptr<void>(provider.build(c));
                                }).get());
    }
    template <typename T>
    std::shared_ptr<T> readShared(const Provider<T>& provider)
    {
        return std::static_pointer_cast<T>(readAny(provider, [&provider](Container& c) {
            return std::shared_ptr<void>(provider.build(c));
        }));
    }

    // Whether the object of this provider has been built (in the scope that owns it).
    bool exists(const ProviderBase& provider) const;
    // Drops the built object, so the next read builds it anew; every object built from it (read
    // while it was being built, here or in a child scope) is dropped before it, the latest first.
    void invalidate(const ProviderBase& provider);

    Container* parent() const { return m_parent; }

private:
    std::shared_ptr<void> readAny(const ProviderBase& provider, const std::function<std::shared_ptr<void>(Container&)>& defaultBuild);
    Container& ownerOf(const ProviderBase& provider);
    const Container& ownerOf(const ProviderBase& provider) const;

    // An object's place: the scope that built it and its provider.
    struct Entry {
        Container* scope;
        const ProviderBase* provider;
        bool operator==(const Entry&) const = default;
    };
    struct Built {
        const ProviderBase* provider;
        std::shared_ptr<void> object;
        // What its build read.
        std::vector<Entry> sources;
    };
    struct Building {
        const ProviderBase* provider;
        std::vector<Entry> sources;
    };

    // Drops the object of `provider` built in this scope, after everything built from it.
    void drop(const ProviderBase& provider);
    // Drops, in this scope and its children, every object whose build read `source`.
    void dropBuiltFrom(const Entry& source);

    Container* m_parent;
    std::vector<Container*> m_children;
    std::unordered_map<const ProviderBase*, AnyBuild> m_overrides;
    std::vector<Built> m_built; // in the order they were built
    std::vector<Building> m_building;
};

// A feature package's start-up: the host awaits init() of each module, in order, on its one
// container before it shows any screen.
class FeatureModule {
public:
    virtual ~FeatureModule() = default;
    [[nodiscard]] virtual QCoro::Task<void> init(Container& container) = 0;
};

// Awaits init() of every module in list order; the first failure stops the start-up.
[[nodiscard]] QCoro::Task<void> initModules(Container& container, std::vector<FeatureModule*> modules);

// The brand a host supplies; nothing reads it yet.
struct BrandDefinition {
    QString name;
    bool operator==(const BrandDefinition&) const = default;
};

extern const Provider<BrandDefinition> brandDefinitionProvider;

} // namespace tarvo

#pragma once

#include "embedding/binary_messenger.h"

#include <QString>

#include <memory>
#include <vector>

// The handle a plug-in library's exported registration function receives (C linkage, so that a
// plug-in library is bound by name alone).
extern "C" {
typedef struct TarvoPluginRegistrar* TarvoPluginRegistrarRef;
}

namespace tarvo::embedding {

// A native plug-in object, owned by its registrar once handed over.
class Plugin {
public:
    virtual ~Plugin() = default;
};

// What one plug-in, registered by name, gets from the host: the plug-ins' end of the messenger
// and a place to hand over its plug-in objects.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, const BinaryMessenger* messenger);
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const QString& name() const { return m_name; }
    const BinaryMessenger* messenger() const { return m_messenger; }
    // The registrar owns the plug-in until it goes; plug-ins go in the reverse order they came.
    void addPlugin(std::unique_ptr<Plugin> plugin);
    std::size_t pluginCount() const { return m_plugins.size(); }

    TarvoPluginRegistrarRef ref() { return reinterpret_cast<TarvoPluginRegistrarRef>(this); }
    static PluginRegistrar* fromRef(TarvoPluginRegistrarRef ref) { return reinterpret_cast<PluginRegistrar*>(ref); }

private:
    QString m_name;
    const BinaryMessenger* m_messenger;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

// The host's registrars, one per plug-in name. Destroying it destroys every plug-in, the
// registrars in the reverse order of their first use.
class PluginRegistry {
public:
    explicit PluginRegistry(const BinaryMessenger* pluginMessenger);
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The registrar of `pluginName`; the same one for every call with that name.
    PluginRegistrar* registrarFor(const QString& pluginName);
    // True when a registrar of that name holds at least one plug-in.
    bool hasPlugin(const QString& pluginName) const;

private:
    const BinaryMessenger* m_messenger;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
};

} // namespace tarvo::embedding

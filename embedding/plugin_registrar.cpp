/*
 * Files plug-in objects under a name: the registry finds or makes the registrar of that name by a
 * linear search, and the registrar takes ownership of what it is handed.
 */
#include "embedding/plugin_registrar.h"

namespace tarvo::embedding {

PluginRegistrar::PluginRegistrar(QString name, const BinaryMessenger* messenger)
    : m_name(std::move(name)), m_messenger(messenger)
{
}

PluginRegistrar::~PluginRegistrar()
{
    // Popped one by one from the back, because a vector's own destruction promises no such order.
    while (!m_plugins.empty())
        m_plugins.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin)
{
    if (plugin)
        m_plugins.push_back(std::move(plugin));
}

PluginRegistry::PluginRegistry(const BinaryMessenger* pluginMessenger) : m_messenger(pluginMessenger) {}

PluginRegistry::~PluginRegistry()
{
    while (!m_registrars.empty())
        m_registrars.pop_back();
}

PluginRegistrar* PluginRegistry::registrarFor(const QString& pluginName)
{
    for (const auto& registrar : m_registrars) {
        if (registrar->name() == pluginName)
            return registrar.get();
    }
    // Growing the vector moves the owning pointers, not the registrars, so pointers handed out
    // earlier stay valid.
    m_registrars.push_back(std::make_unique<PluginRegistrar>(pluginName, m_messenger));
    return m_registrars.back().get();
}

bool PluginRegistry::hasPlugin(const QString& pluginName) const
{
    for (const auto& registrar : m_registrars) {
        if (registrar->name() == pluginName)
            return registrar->pluginCount() > 0;
    }
    return false;
}

} // namespace tarvo::embedding

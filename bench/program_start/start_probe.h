// The start benchmark's probe as a Qt generic plug-in: what Qt loads by its metadata.
#pragma once

#include <QGenericPlugin>

class StartProbePlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "start_probe.json")
public:
    QObject* create(const QString& key, const QString& parameters) override;
};

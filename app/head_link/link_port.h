#pragma once

#include "core/change_stream.h"
#include "core/head_port.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tarvo::head_link {

class ShellLink;

// A feature's port over the device's link to its head, for one topic: calls and commands go over
// the link unchanged (a call without arguments sends an empty object), and the change stream fires
// on every notice of the topic and after every connection of the link (a notice naming no topic).
class LinkPort final : public HeadPort {
public:
    // `link` must not be null (ArgumentError).
    LinkPort(std::shared_ptr<ShellLink> link, QString topic, bool canManage);
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;

    [[nodiscard]] QCoro::Task<Json> call(QString name, Json args = Json::object()) override;
    [[nodiscard]] QCoro::Task<Json> command(QString name, Json args) override;
    ChangeStream* changes() override { return &m_changes; }
    bool canManage() const override { return m_canManage; }
    const QString& topic() const { return m_topic; }

private:
    std::shared_ptr<ShellLink> m_link;
    QString m_topic;
    bool m_canManage;
    ChangeStream m_changes;
};

} // namespace tarvo::head_link

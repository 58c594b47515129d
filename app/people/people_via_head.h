#pragma once

#include "people/people_backend.h"

#include <memory>

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::people {

// The people port over the device's link to its head: calls and commands go over the link as
// they are (a call without arguments sends an empty object), and the change stream fires on the
// link's "people" notices and after every connection.
class PeopleViaHead : public PeopleBackend {
public:
    PeopleViaHead(std::shared_ptr<head_link::ShellLink> link, bool canManage);
    ~PeopleViaHead() override;

    [[nodiscard]] QCoro::Task<Json> call(QString name, Json args = Json::object()) override;
    [[nodiscard]] QCoro::Task<Json> command(QString name, Json args) override;
    ChangeStream* changes() override { return &m_changes; }
    bool canManage() const override { return m_canManage; }

    static inline const QString kTopic = QStringLiteral("people");

private:
    std::shared_ptr<head_link::ShellLink> m_link;
    bool m_canManage;
    ChangeStream m_changes;
};

} // namespace tarvo::people

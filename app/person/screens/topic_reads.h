#pragma once

#include "head_link/shell_link.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tarvo::person {

// Runs `read` now and again on every change notice of `topic` on `link` (a notice naming no
// topic, which follows every reconnection, counts too), for as long as `owner` lives: the
// listener is the owner's child and goes with it.
inline void readNowAndOnNotices(QObject* owner, head_link::ShellLink& link, const QString& topic, std::function<void()> read)
{
    auto* notices = link.changesOf(topic, owner);
    QObject::connect(notices, &head_link::TopicChanges::changes, owner, [read] { read(); });
    read();
}

} // namespace tarvo::person

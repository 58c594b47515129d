#pragma once

#include "news/announcements_backend.h"

#include <QCoroTask>

#include <memory>

namespace tarvo::news {

// The feed's posts ("announcements.feed"): the answer must be a map holding a list "posts".
[[nodiscard]] QCoro::Task<Json> readFeed(std::shared_ptr<AnnouncementsBackend> backend);
// The administration list and the options, one call after the other: {"posts", "options"}.
[[nodiscard]] QCoro::Task<Json> readAdministration(std::shared_ptr<AnnouncementsBackend> backend);
// Who needs to read a post and who has ("announcements.receipts"): a list.
[[nodiscard]] QCoro::Task<Json> readReceipts(std::shared_ptr<AnnouncementsBackend> backend, QString id);
// Marks a post read ("announcements.read"): the user's new unread count.
[[nodiscard]] QCoro::Task<qint64> markRead(std::shared_ptr<AnnouncementsBackend> backend, QString id);
// A command whose answer is not read.
[[nodiscard]] QCoro::Task<void> sendCommand(std::shared_ptr<AnnouncementsBackend> backend, QString name, Json args);
// Saves a post: "announcements.post" for a new one (`id` empty), else "announcements.update" and,
// when publishing, "announcements.publish" after it. A new post carries the command's id
// (`clientId`), so a retry of a post that reached the head is answered with that post.
[[nodiscard]] QCoro::Task<void> savePost(std::shared_ptr<AnnouncementsBackend> backend, QString id, Json payload,
                                         bool publish, QString clientId);

} // namespace tarvo::news

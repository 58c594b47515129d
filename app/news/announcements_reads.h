#pragma once

#include "news/announcement_records.h"
#include "news/announcements_backend.h"

#include <QCoroTask>

#include <memory>

namespace tarvo::news {

// The feed's posts ("announcements.feed"): the answer must be a map holding a list "posts" of
// posts that read.
[[nodiscard]] QCoro::Task<QList<FeedPost>> readFeed(std::shared_ptr<AnnouncementsBackend> backend);
// The administration list ("announcements.all") and the options ("announcements.options"), one
// call after the other.
[[nodiscard]] QCoro::Task<NewsAdministration> readAdministration(std::shared_ptr<AnnouncementsBackend> backend);
// Who needs to read a post and who has ("announcements.receipts").
[[nodiscard]] QCoro::Task<QList<ReadReceipt>> readReceipts(std::shared_ptr<AnnouncementsBackend> backend, QString id);
// Marks a post read ("announcements.read"): the user's new unread count.
[[nodiscard]] QCoro::Task<qint64> markRead(std::shared_ptr<AnnouncementsBackend> backend, QString id);
// A command whose answer is not read.
[[nodiscard]] QCoro::Task<void> sendCommand(std::shared_ptr<AnnouncementsBackend> backend, QString name, Json args);
// Saves a post: "announcements.post" for a new one (`id` empty), else "announcements.update" and,
// when publishing, "announcements.publish" after it.
[[nodiscard]] QCoro::Task<void> savePost(std::shared_ptr<AnnouncementsBackend> backend, QString id, Json payload,
                                         bool publish);
// How many posts of the administration list ("announcements.all") have the title and the message
// of `payload`.
[[nodiscard]] QCoro::Task<qsizetype> countSamePosts(std::shared_ptr<AnnouncementsBackend> backend, Json payload);

} // namespace tarvo::news

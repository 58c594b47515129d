/*
 * Keeps announcement posts in one JSON document and answers named calls on it. A request arrives
 * through the table filled in addAnnouncementServices; its handler fetches the live document with
 * stateOf, finds the post if one is named, edits it in place and ends with changed, which saves
 * and tells watchers. Readers go through feedOf, which decides alone what a person sees, so the
 * feed, the unread count and the right to mark a post as read cannot disagree. Posts move from
 * draft to published to archived and never back. Pointers and references to posts lead into the
 * document's array, so they hold only until that array grows or is replaced.
 */
#include "core/iso_time.h"
#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

#include <QDateTime>

#include <algorithm>

namespace tarvo::testing {

// The "announcements" area of the test head: the company's posts (drafts, published, archived),
// each meant for everyone, branches or roles, with an optional end, a pin, and who has read it.
// A person reads the published posts meant for them that have not ended, pinned ones first, the
// newest next. Its state is one document: {"posts", "reads", "next", "done"} ("reads": post id to
// person to the time they read it; "done": the command ids already handled, so a retried post
// makes no second one).
namespace {

const QString kFeature = QStringLiteral("announcements");

// Hands out the live document, not a copy: an edit through the reference is seen by later calls at
// once, but is saved only when changed runs.
Json& stateOf(HeadServices& services)
{
    Json& state = services.state(kFeature);
    // The four members are created together, so "posts" being there vouches for the other three,
    // which later code reads with at() and no check of its own.
    if (!state.contains("posts")) {
        state["posts"] = Json::array();
        state["reads"] = Json::object();
        state["next"] = 1;
        state["done"] = Json::object();
        services.save(kFeature);
    }
    return state;
}

// The last step of a handler that edited the document. Handlers call it once, after all their
// edits, so a refusal on the way never saves or announces half a change.
void changed(HeadServices& services)
{
    saveAndPublish(services, kFeature);
}

// Times are kept as UTC text. feedOf orders posts by comparing these texts directly, so they must
// all come in this one form.
QString now()
{
    return toIsoUtc(QDateTime::currentDateTimeUtc());
}

// Compares whole role keys as JSON values, so "manager@a" does not match "manager@b". A record
// without "roles" holds none.
bool holdsRole(const Json& person, const Json& role)
{
    for (const Json& held : person.value("roles", Json::array())) {
        if (held == role)
            return true;
    }
    return false;
}

// Whether a post is meant for this person (null: a device the company lists no person for).
bool meantFor(const Json& post, const Json* person)
{
    // One fitting audience is enough; the audiences widen each other rather than narrow.
    for (const Json& audience : post.at("audiences")) {
        const Json& kind = audience.at("kind");
        if (kind == "all")
            return true;
        // Without a person only "all" can match. The loop goes on instead of returning, since an
        // "all" audience may still follow.
        if (!person)
            continue;
        if (kind == "branch" && person->value("branch", Json()) == audience.at("key"))
            return true;
        if (kind == "role" && holdsRole(*person, audience.at("key")))
            return true;
    }
    return false;
}

// A null end means the post never ends. The end itself still counts as running: with an end of
// 12:00:00.000 the post is over from 12:00:00.001. Ending changes no status, the post stays
// "published" and is merely left out of feeds.
bool hasEnded(const Json& post)
{
    const auto ends = post.at("expiresAt").is_string() ? tryParseIso(json::getString(post, "expiresAt")) : std::nullopt;
    return ends && *ends < QDateTime::currentDateTimeUtc();
}

// Returns a pointer into the posts array, or null when no post has the id. Appending to the array
// or replacing it makes the pointer stale.
Json* findPost(Json& state, const Json& id)
{
    for (Json& post : state["posts"]) {
        if (post.at("id") == id)
            return &post;
    }
    return nullptr;
}

// The post named by the request's "id". A missing id becomes null, matches no post and is refused
// like an unknown one; refuse does not return, so the dereference below always has a post.
Json& postOf(const HeadRequest& request, Json& state)
{
    Json* post = findPost(state, request.arguments().value("id", Json()));
    if (!post)
        refuse(QStringLiteral("invalid"), QStringLiteral("No such post"));
    return *post;
}

// A post has no entry under "reads" until its first reader, so a missing entry means nobody has
// read it.
bool hasRead(const Json& state, const Json& post, const QString& person)
{
    const auto reads = state.at("reads").find(post.at("id").get<std::string>());
    return reads != state.at("reads").end() && reads->contains(json::toUtf8Strict(person));
}

// The posts this caller reads now, in the feed's order.
QList<const Json*> feedOf(HeadServices& services, const QString& person)
{
    // The list holds pointers into the document's own posts. read relies on that when it looks for
    // a post by address.
    const Json& state = stateOf(services);
    const Json* record = personRecord(services, person);
    QList<const Json*> posts;
    for (const Json& post : state.at("posts")) {
        if (post.at("status") == "published" && !hasEnded(post) && meantFor(post, record))
            posts.append(&post);
    }
    // For example a pinned post of 09:00 comes before unpinned ones of 11:00 and 10:00, in that
    // order. The stable sort leaves posts with equal pin and time in the order they were stored.
    std::stable_sort(posts.begin(), posts.end(), [](const Json* a, const Json* b) {
        if (a->at("pinned") != b->at("pinned"))
            return a->at("pinned").get<bool>();
        return a->at("publishedAt") > b->at("publishedAt");
    });
    return posts;
}

// Counts over the feed, not over all posts, so a post that ends or is archived unread stops
// counting.
qint64 unreadOf(HeadServices& services, const QString& person)
{
    const Json& state = stateOf(services);
    qint64 unread = 0;
    for (const Json* post : feedOf(services, person))
        unread += hasRead(state, *post, person) ? 0 : 1;
    return unread;
}

// The people a post is meant for: everyone who works here and fits one of its audiences.
QList<Json> audienceOf(HeadServices& services, const Json& post)
{
    // Works from the people as they are listed now, and a record without "active" counts as
    // active. Unlike feedOf it ignores the post's status and end, so drafts have an audience too.
    QList<Json> people;
    for (const Json& person : peopleRecords(services)) {
        if (person.value("active", true) && meantFor(post, &person))
            people.append(person);
    }
    return people;
}

// Reads and checks what a post carries.
void fill(Json& post, const Json& arguments)
{
    // All checks come before the first write to the post. update passes the stored draft itself,
    // so a refusal halfway through would otherwise leave it partly changed.
    const QString title = json::optString(arguments, "title").value_or(QString());
    const QString body = json::optString(arguments, "body").value_or(QString());
    if (title.trimmed().isEmpty() || body.trimmed().isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A post needs a title and a message"));
    // Lengths are counted in UTF-16 units on the untrimmed text: a title of 160 passes, one of 161
    // does not.
    if (title.size() > 160 || body.size() > 10000)
        refuse(QStringLiteral("invalid"), QStringLiteral("The title or the message is too long"));
    const Json* audiences = json::optArray(arguments, "audiences");
    if (!audiences || audiences->empty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A post is meant for someone"));
    // The audiences are rebuilt with "kind" and "key" alone, so other members a caller sends are
    // not stored.
    Json kept = Json::array();
    for (const Json& audience : *audiences) {
        // An audience that is no object, or has no kind, gives an empty optional. That equals none
        // of the three names and is refused, so the dereference of kind below always finds a
        // value.
        const std::optional<QString> kind = audience.is_object() ? json::optString(audience, "kind") : std::nullopt;
        if (kind != QLatin1String("all") && kind != QLatin1String("branch") && kind != QLatin1String("role"))
            refuse(QStringLiteral("invalid"), QStringLiteral("An audience is everyone, a branch or a role"));
        kept.push_back(Json{{"kind", *kind}, {"key", audience.value("key", Json())}});
    }
    Json expires = arguments.value("expiresAt", Json());
    // Null, or no value at all, stands for a post without an end; anything else must be text that
    // parses as a time, as hasEnded expects.
    if (!expires.is_null() && (!expires.is_string() || !tryParseIso(json::fromUtf8(expires.get<std::string>()))))
        refuse(QStringLiteral("invalid"), QStringLiteral("The end is no time"));
    // The content is replaced as a whole. An update that leaves out "pinned" or "expiresAt" unpins
    // the draft or removes its end rather than keeping the old value.
    post["title"] = title;
    post["body"] = body;
    post["audiences"] = std::move(kept);
    post["pinned"] = json::optBool(arguments, "pinned").value_or(false);
    post["expiresAt"] = std::move(expires);
}

Json feed(const HeadRequest& request)
{
    const QString person = callerPerson(request);
    const Json& state = stateOf(*request.services);
    Json posts = Json::array();
    for (const Json* post : feedOf(*request.services, person)) {
        // Copies just what a reader needs; status, audiences and the author's id stay out of the
        // answer.
        posts.push_back(Json{{"id", post->at("id")},
                             {"read", hasRead(state, *post, person)},
                             {"pinned", post->at("pinned")},
                             {"title", post->at("title")},
                             {"body", post->at("body")},
                             {"authorName", post->at("authorName")},
                             {"publishedAt", post->at("publishedAt")},
                             {"expiresAt", post->at("expiresAt")}});
    }
    return Json{{"posts", std::move(posts)}};
}

Json read(const HeadRequest& request)
{
    HeadServices& services = *request.services;
    Json& state = stateOf(services);
    const QString person = callerPerson(request);
    const Json& post = postOf(request, state);
    // Compares addresses, which works because both sides point into the same array. Drafts,
    // archived and ended posts are refused here too, as they are in nobody's feed.
    if (!feedOf(services, person).contains(&post))
        refuse(QStringLiteral("invalid"), QStringLiteral("This post is not for you"));
    // The first reading time stands. Reading again writes nothing and wakes no watcher, but still
    // answers with the current unread count.
    if (!hasRead(state, post, person)) {
        state["reads"][post.at("id").get<std::string>()][json::toUtf8Strict(person)] = now();
        changed(services);
    }
    return unreadOf(services, person);
}

// The manager's list: posts of every status, in the order they were made, each with its reach.
Json all(const HeadRequest& request)
{
    requireManager(request);
    HeadServices& services = *request.services;
    const Json& state = stateOf(services);
    Json posts = Json::array();
    for (const Json& post : state.at("posts")) {
        // Readers are counted among today's audience, so readCount never exceeds audienceSize. If
        // three of five people read a post and one of those three stops being active, it shows 2
        // of 4.
        qint64 readers = 0;
        const QList<Json> audience = audienceOf(services, post);
        for (const Json& person : audience)
            readers += hasRead(state, post, json::getString(person, "id")) ? 1 : 0;
        Json shown = Json::object();
        for (const char* key : {"id", "status", "pinned", "expiresAt", "title", "body", "audiences"})
            shown[key] = post.at(key);
        shown["readCount"] = readers;
        shown["audienceSize"] = qint64(audience.size());
        shown["publishedAt"] = post.at("publishedAt");
        posts.push_back(std::move(shown));
    }
    return posts;
}

// Offers the keys an audience can carry: the branches, "admin", and one manager role per branch,
// so branch "north" also gives "manager@north". holdsRole compares these keys exactly, so their
// spelling must match the people records.
Json options(const HeadRequest& request)
{
    requireManager(request);
    Json branches = Json::array();
    Json roles = Json::array({Json{{"key", "admin"}}});
    const Json known = branchRecords(*request.services);
    for (auto it = known.begin(); it != known.end(); ++it) {
        branches.push_back(Json{{"key", it.key()}, {"label", it.value()}});
        roles.push_back(Json{{"key", "manager@" + it.key()}});
    }
    return Json{{"branches", std::move(branches)}, {"roles", std::move(roles)}};
}

Json receipts(const HeadRequest& request)
{
    requireManager(request);
    HeadServices& services = *request.services;
    Json& state = stateOf(services);
    const Json& post = postOf(request, state);
    Json list = Json::array();
    const auto reads = state.at("reads").find(post.at("id").get<std::string>());
    for (const Json& person : audienceOf(services, post)) {
        // Stays null for someone who has not read the post, so the list shows the whole audience
        // and not just its readers.
        Json readAt = nullptr;
        if (reads != state.at("reads").end())
            readAt = reads->value(person.at("id").get<std::string>(), Json());
        list.push_back(Json{{"name", person.value("name", Json())}, {"personId", person.at("id")}, {"readAt", readAt}});
    }
    return list;
}

Json post(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices& services = *request.services;
    Json& state = stateOf(services);
    // A retry of a post that already reached the head gives the same post.
    const std::optional<QString> clientId = json::optString(request.arguments(), "clientId");
    // Comes before the content is looked at, so a retry gets the first answer even when its
    // content differs, and no second id is taken.
    if (clientId && state.at("done").contains(json::toUtf8Strict(*clientId)))
        return state.at("done").at(json::toUtf8Strict(*clientId));
    Json made = Json::object();
    fill(made, request.arguments());
    // Taken after fill, so refused content never gets as far as an id.
    made["id"] = numberedId(state, QStringLiteral("post"));
    const bool publish = json::optBool(request.arguments(), "publish").value_or(false);
    const Json* author = personRecord(services, callerPerson(request));
    made["status"] = publish ? "published" : "draft";
    made["author"] = callerPerson(request);
    // The name is copied into the post, so a later change of the person's record does not alter
    // who it shows as author.
    made["authorName"] = author ? author->value("name", Json()) : Json(nullptr);
    made["publishedAt"] = publish ? Json(now()) : Json(nullptr);
    // Built before made is moved into the array, since its id can't be read from it afterwards.
    const Json answer{{"id", made.at("id")}};
    state["posts"].push_back(std::move(made));
    // Recorded before the one save below, so the post and the memory of its command are stored
    // together.
    if (clientId)
        state["done"][json::toUtf8Strict(*clientId)] = answer;
    changed(services);
    return answer;
}

Json update(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = stateOf(*request.services);
    Json& draft = postOf(request, state);
    // Published text is fixed: nobody can have read a draft, so changing one never alters
    // something already read.
    if (draft.at("status") != "draft")
        refuse(QStringLiteral("invalid"), QStringLiteral("Only a draft is changed"));
    fill(draft, request.arguments());
    changed(*request.services);
    return Json::object();
}

// Moves a post from one state to another.
Json move(const HeadRequest& request, const char* from, const char* to)
{
    requireCommand(request);
    requireManager(request);
    Json& state = stateOf(*request.services);
    Json& found = postOf(request, state);
    // The starting status is checked, so a repeated publish or archive is refused instead of, say,
    // giving the post a new time.
    if (found.at("status") != from)
        refuse(QStringLiteral("invalid"), QStringLiteral("The post is %1").arg(json::getString(found, "status")));
    found["status"] = to;
    // Publishing stamps the time the feed sorts by; archiving leaves it, so the post keeps the
    // time it went out.
    if (QLatin1String(to) == QLatin1String("published"))
        found["publishedAt"] = now();
    changed(*request.services);
    return Json::object();
}

Json remove(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = stateOf(*request.services);
    const Json& draft = postOf(request, state);
    if (draft.at("status") != "draft")
        refuse(QStringLiteral("invalid"), QStringLiteral("Only a draft is deleted"));
    // A copy, because draft refers into the array that is replaced below.
    const Json id = draft.at("id");
    Json kept = Json::array();
    for (const Json& post : state.at("posts")) {
        if (post.at("id") != id)
            kept.push_back(post);
    }
    state["posts"] = std::move(kept);
    changed(*request.services);
    return Json::object();
}

Json pin(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = stateOf(*request.services);
    Json& found = postOf(request, state);
    if (found.at("status") != "published")
        refuse(QStringLiteral("invalid"), QStringLiteral("Only a published post is pinned"));
    // Sets the value given instead of switching it, so sending the same call twice ends the same
    // way. Leaving "pinned" out unpins.
    found["pinned"] = json::optBool(request.arguments(), "pinned").value_or(false);
    changed(*request.services);
    return Json::object();
}

} // namespace

// Ties each call name to its handler. Publish and archive are the same move between different
// states, which is why those two are wrapped in lambdas.
void addAnnouncementServices(HeadServices& services)
{
    services.on(QStringLiteral("announcements.unread"),
                [](const HeadRequest& request) { return Json(unreadOf(*request.services, callerPerson(request))); });
    services.on(QStringLiteral("announcements.feed"), feed);
    services.on(QStringLiteral("announcements.read"), read);
    services.on(QStringLiteral("announcements.all"), all);
    services.on(QStringLiteral("announcements.options"), options);
    services.on(QStringLiteral("announcements.receipts"), receipts);
    services.on(QStringLiteral("announcements.post"), post);
    services.on(QStringLiteral("announcements.update"), update);
    services.on(QStringLiteral("announcements.publish"),
                [](const HeadRequest& request) { return move(request, "draft", "published"); });
    services.on(QStringLiteral("announcements.remove"), remove);
    services.on(QStringLiteral("announcements.pin"), pin);
    services.on(QStringLiteral("announcements.archive"),
                [](const HeadRequest& request) { return move(request, "published", "archived"); });
}

} // namespace tarvo::testing

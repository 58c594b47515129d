/*
 * Checks how the head's services route calls, refuse them and keep their state, first with small
 * handlers registered in the test and then with the real backup, retention, push and notice
 * services. Requests come from `requestFor`, as staff, or `ownerAsks`, as an owner, and run to
 * their end in-process. Each refusal table sends its requests through `refusalCode` and compares
 * the code. Where the services need a company, it is declared before them because they keep its
 * address.
 */
#include "core/base64.h"
#include "sync/transport/call_client.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tarvo;
using namespace tarvo::testing;

// Builds a request from a staff device. Command flag and signature are set apart, so a test can
// also make the faulty pairs, such as a command whose signature does not hold.
HeadRequest requestFor(const QString& method, Json arguments, bool command = false, bool signatureValid = false)
{
    HeadRequest request;
    request.call.method = method;
    request.call.arguments = std::move(arguments);
    request.call.isCommand = command;
    request.call.signatureValid = signatureValid;
    request.caller.role = sync::DeviceRole::Staff;
    return request;
}

// Takes the request by value so that the coroutine owns it; a reference could outlive the caller's
// object.
QCoro::Task<Json> echoLater(HeadRequest request)
{
    co_return Json{{"echo", request.arguments()}};
}

// The request is taken as a copy, so the tables can still name its method in a failure message
// after the call. Exceptions other than `CallFailed` pass on and fail the test.
QString refusalCode(HeadServices& services, HeadRequest request)
{
    try {
        runTask(services.answer(std::move(request)));
    } catch (const sync::CallFailed& e) {
        return e.code();
    }
    return QStringLiteral("(answered)");
}

TEST(HeadServicesTest, AnswersByMethodAndRefusesWhatItCannotTrust)
{
    QTemporaryDir dir;
    HeadServices services(dir.path(), nullptr, nullptr, nullptr);
    int handled = 0;
    // The counter goes up only after `requireCommand` has passed, so it counts the calls that were
    // really carried out. It is captured by reference and must outlive the services' use of the
    // handler.
    services.on(QStringLiteral("notes.add"), [&handled](const HeadRequest& request) {
        requireCommand(request);
        ++handled;
        return Json{{"ok", true}};
    });
    services.on(QStringLiteral("notes.admin"), [](const HeadRequest& request) {
        requireManager(request);
        return Json{{"ok", true}};
    });
    services.onAsync(QStringLiteral("notes.echo"), &echoLater);

    EXPECT_EQ(runTask(services.answer(requestFor(QStringLiteral("notes.echo"), Json{{"n", 1}}))),
              Json({{"echo", Json{{"n", 1}}}}));
    EXPECT_EQ(runTask(services.answer(requestFor(QStringLiteral("notes.add"), Json::object(), true, true))),
              Json({{"ok", true}}));

    const struct {
        HeadRequest request;
        const char* code;
    } refused[] = {
        {requestFor(QStringLiteral("notes.nothing"), Json::object()), "unknown"},
        // The signature is checked before any handler runs.
        {requestFor(QStringLiteral("notes.add"), Json::object(), true, false), "forbidden"},
        // A command sent as a plain call.
        {requestFor(QStringLiteral("notes.add"), Json::object()), "invalid"},
        // Staff may not manage.
        {requestFor(QStringLiteral("notes.admin"), Json::object()), "forbidden"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(refusalCode(services, c.request), QString::fromLatin1(c.code)) << c.request.call.method.toStdString();
    // Three `notes.add` requests were sent and one was carried out. The one with a bad signature
    // never reached the handler, and the plain call was stopped inside it before the count.
    EXPECT_EQ(handled, 1);
}

TEST(HeadServicesTest, AFeaturesStateSurvivesARestartOfTheHead)
{
    QTemporaryDir dir;
    {
        HeadServices services(dir.path(), nullptr, nullptr, nullptr);
        // A feature without stored state starts as an empty object, so a handler can add to it
        // without checking first.
        EXPECT_EQ(services.state(QStringLiteral("notes")), Json::object());
        // `state` gives access to the stored object itself, and the change is made in place.
        // `save` then writes it to the folder, where the second head finds it.
        services.state(QStringLiteral("notes"))["items"] = Json::array({"first", "second"});
        services.save(QStringLiteral("notes"));
    }
    HeadServices restarted(dir.path(), nullptr, nullptr, nullptr);
    EXPECT_EQ(restarted.state(QStringLiteral("notes")), Json({{"items", Json::array({"first", "second"})}}));
    EXPECT_EQ(restarted.state(QStringLiteral("other")), Json::object());
}

// The command flag is passed for the signature as well: an owner's command here is signed, and a
// plain ask is neither.
HeadRequest ownerAsks(const QString& method, Json arguments, bool command = false)
{
    HeadRequest request = requestFor(method, std::move(arguments), command, command);
    request.caller.role = sync::DeviceRole::Owner;
    request.caller.device = QStringLiteral("owner-1");
    return request;
}

Json answer(HeadServices& services, HeadRequest request)
{
    return runTask(services.answer(std::move(request)));
}

TEST(HeadServicesTest, TheOwnersPhoneReadsTheLatestBackupInChunks)
{
    QTemporaryDir dir;
    // Declared before the services so that it is destroyed after them; the same order is used in
    // the retention test.
    EnrolCompany company(QStringLiteral("demo"));
    HeadServices services(dir.path(), &company, nullptr, nullptr);
    addAllServices(services);

    // The first ask makes the head's first backup.
    const Json first = answer(services, ownerAsks(QStringLiteral("backup.latest"), Json::object()));
    EXPECT_TRUE(json::getString(first, "name").startsWith(QStringLiteral("demo-")));
    EXPECT_GT(json::getInt(first, "size"), 0);

    // A backup of three chunks and a bit.
    const QByteArray bytes(3 * 1024 * 1024 + 10, 'b');
    QFile file(QDir(backupFolder(services)).filePath(QStringLiteral("big.tarvobackup")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what is still buffered. The next call gets only the name, and the digest
    // in its record has to match the full content.
    file.close();
    const Json record = setLatestBackup(services, QStringLiteral("big.tarvobackup"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(answer(services, ownerAsks(QStringLiteral("backup.latest"), Json::object())), record);
    EXPECT_EQ(json::getString(record, "sha256"),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QByteArray read;
    int chunks = 0;
    // The offset is what has been read so far, so the reader keeps no other position. Asking at
    // the very end of the file is not an error: it gives empty data, and that ends the loop.
    while (true) {
        const Json chunk = answer(services, ownerAsks(QStringLiteral("backup.read"),
                                                      Json{{"name", "big.tarvobackup"}, {"offset", read.size()}}));
        const QByteArray data = base64::decode(json::getString(chunk, "data"));
        if (data.isEmpty())
            break;
        read += data;
        ++chunks;
    }
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(chunks, 4);

    const struct {
        HeadRequest request;
        const char* code;
    } refused[] = {
        {requestFor(QStringLiteral("backup.latest"), Json::object()), "forbidden"},
        // Only the latest backup, by its own name: no other file of the head.
        {ownerAsks(QStringLiteral("backup.read"), Json{{"name", "../state/push.json"}, {"offset", 0}}), "not_found"},
        {ownerAsks(QStringLiteral("backup.read"), Json{{"name", "big.tarvobackup"}, {"offset", -1}}), "invalid"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(refusalCode(services, c.request), QString::fromLatin1(c.code)) << c.request.call.method.toStdString();
}

TEST(HeadServicesTest, RetentionAndWakeUpsAreTheOwnersToSet)
{
    QTemporaryDir dir;
    EnrolCompany company(QStringLiteral("demo"));
    HeadServices services(dir.path(), &company, nullptr, nullptr);
    addAllServices(services);

    // The extra parentheses are needed because the macro would otherwise split the expected object
    // at its commas.
    EXPECT_EQ(answer(services, ownerAsks(QStringLiteral("retention.status"), Json::object())),
              (Json{{"attendanceMonths", nullptr}, {"leaversYears", nullptr}, {"pending", false}}));
    // A preview is answered as a plain ask with no signature. Only the presence and type of the
    // four counts are checked, not their values.
    const Json preview =
        answer(services, ownerAsks(QStringLiteral("retention.preview"), Json{{"attendanceMonths", 12}, {"leaversYears", 2}}));
    for (const char* key : {"people", "rows", "requests", "open"})
        EXPECT_TRUE(preview.contains(key) && preview[key].is_number_integer()) << key;
    // The change has to come as a signed command. A null turns that limit off, and the status
    // afterwards reports the change as pending.
    answer(services, ownerAsks(QStringLiteral("retention.set"), Json{{"attendanceMonths", 12}, {"leaversYears", nullptr}}, true));
    EXPECT_EQ(answer(services, ownerAsks(QStringLiteral("retention.status"), Json::object())),
              (Json{{"attendanceMonths", 12}, {"leaversYears", nullptr}, {"pending", true}}));

    answer(services, ownerAsks(QStringLiteral("push.setEnabled"), Json{{"enabled", true}}, true));
    EXPECT_EQ(answer(services, ownerAsks(QStringLiteral("push.status"), Json::object())),
              (Json{{"enabled", true}, {"relay", false}}));

    // Each entry breaks one rule: 7 months is refused where 12 was accepted, a valid value is
    // refused when sent as a plain ask, and the last two fail on the staff role, the final one in
    // spite of its valid signature.
    const struct {
        HeadRequest request;
        const char* code;
    } refused[] = {
        {ownerAsks(QStringLiteral("retention.set"), Json{{"attendanceMonths", 7}}, true), "invalid"},
        {ownerAsks(QStringLiteral("retention.set"), Json{{"attendanceMonths", 12}}), "invalid"},
        {requestFor(QStringLiteral("retention.status"), Json::object()), "forbidden"},
        {requestFor(QStringLiteral("push.setEnabled"), Json{{"enabled", false}}, true, true), "forbidden"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(refusalCode(services, c.request), QString::fromLatin1(c.code)) << c.request.call.method.toStdString();
}

TEST(HeadServicesTest, AnAddedNoticeFollowsTheOnesBefore)
{
    QTemporaryDir dir;
    HeadServices services(dir.path(), nullptr, nullptr, nullptr);
    addAllServices(services);
    // Ids count up from 1, and the call returns the new one. The section may be left out.
    EXPECT_EQ(addNotice(services, QStringLiteral("One"), QString()), 1);
    EXPECT_EQ(addNotice(services, QStringLiteral("Two"), QStringLiteral("Body"), QStringLiteral("leave")), 2);
    // `after` is exclusive: asking after 1 gives notice 2 alone, together with the latest id. A
    // staff device may ask this, and a page that was not given comes back as null.
    const Json since = answer(services, requestFor(QStringLiteral("notices.since"), Json{{"after", 1}}));
    EXPECT_EQ(since, (Json{{"latest", 2},
                           {"notices", Json::array({Json{{"id", 2}, {"title", "Two"}, {"body", "Body"}, {"section", "leave"},
                                                         {"page", nullptr}}})}}));
}

} // namespace

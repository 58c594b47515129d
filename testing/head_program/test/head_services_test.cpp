#include "sync/transport/call_client.h"
#include "testing/head_program/head_services.h"
#include "testing/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tarvo;
using namespace tarvo::testing;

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

QCoro::Task<Json> echoLater(HeadRequest request)
{
    co_return Json{{"echo", request.arguments()}};
}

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
    EXPECT_EQ(handled, 1);
}

TEST(HeadServicesTest, AFeaturesStateSurvivesARestartOfTheHead)
{
    QTemporaryDir dir;
    {
        HeadServices services(dir.path(), nullptr, nullptr, nullptr);
        EXPECT_EQ(services.state(QStringLiteral("notes")), Json::object());
        services.state(QStringLiteral("notes"))["items"] = Json::array({"first", "second"});
        services.save(QStringLiteral("notes"));
    }
    HeadServices restarted(dir.path(), nullptr, nullptr, nullptr);
    EXPECT_EQ(restarted.state(QStringLiteral("notes")), Json({{"items", Json::array({"first", "second"})}}));
    EXPECT_EQ(restarted.state(QStringLiteral("other")), Json::object());
}

} // namespace

// Method channels over the in-process messenger: answers of every kind, a missing plug-in, events
// from the plug-ins' end, and answers that always come from the event loop.
#include "embedding/channel_errors.h"
#include "embedding/in_process_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/plugin_registrar.h"

#include "testing/run_task.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace tarvo::embedding;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;

namespace {

const QString kChannel = QStringLiteral("test/echo");

// The messenger is declared first because both channels are built from its ends; it is also
// destroyed last, after the channels that use it.
class ChannelTest : public ::testing::Test {
protected:
    InProcessMessenger messenger;
    MethodChannel app{messenger.application(), kChannel};
    MethodChannel plugin{messenger.plugins(), kChannel};
};

// Runs a task without waiting for it and tells when it finished.
struct Watched {
    bool done = false;
    // Stays empty until the task gives an answer, and for good if the task throws.
    std::optional<MethodResponse> response;
};

// Both parameters are taken by value, so the coroutine's frame owns them after the caller's
// statement has ended. The shared pointer keeps the record alive even if the test returns before
// the answer comes.
QCoro::Task<void> watch(QCoro::Task<MethodResponse> task, std::shared_ptr<Watched> watched)
{
    watched->response = co_await std::move(task);
    // Set after the response, so a true flag means that the response holds a value.
    watched->done = true;
}

} // namespace

TEST_F(ChannelTest, ValuesCrossTheChannelWithTheirKinds)
{
    // Sends back both the method name and the arguments, so one answer shows what arrived at the
    // plug-in and what survived the way back.
    plugin.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        result->success(EncodableMap{{"method", call.method}, {"arguments", call.arguments}});
    });
    // The id needs 64 bits. The byte array is given its length because the literal starts with a
    // zero byte, at which it would otherwise end.
    const EncodableMap arguments{{"id", qint64(1) << 62},  {"small", qint32(3)},     {"bytes", QByteArray("\x00\xff", 2)},
                                 {"list", EncodableList{1, 2}}, {"ratio", 0.25},    {"text", QStringLiteral("é")},
                                 {"flag", false},              {"nothing", nullptr}};
    const MethodResponse response = runTask(app.invoke(QStringLiteral("echo"), arguments));
    ASSERT_TRUE(response.isSuccess());
    const auto* map = response.value().getIf<EncodableMap>();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(*map->find(QStringLiteral("method")) == EncodableValue("echo"));
    const auto* echoed = map->find(QStringLiteral("arguments"))->getIf<EncodableMap>();
    ASSERT_NE(echoed, nullptr);
    EXPECT_TRUE(*echoed == arguments);
    // The kinds are checked by name as well, since bytes must not come back as text and the id
    // must not come back as a narrower integer.
    EXPECT_TRUE(echoed->find(QStringLiteral("bytes"))->is<QByteArray>());
    EXPECT_EQ(*echoed->find(QStringLiteral("id"))->getIf<qint64>(), qint64(1) << 62);
}

TEST_F(ChannelTest, ErrorAndNotImplementedAnswers)
{
    // Three answers to tell apart: an error without a message but with details, an error with a
    // message, and the refusal of any other method.
    plugin.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == QStringLiteral("fail"))
            result->error(QStringLiteral("unavailable"), std::nullopt, EncodableMap{{"why", "none"}});
        else if (call.method == QStringLiteral("failWithMessage"))
            result->error(QStringLiteral("failed"), QStringLiteral("0x80070002"));
        else
            result->notImplemented();
    });

    const MethodResponse error = runTask(app.invoke(QStringLiteral("fail")));
    ASSERT_EQ(error.kind(), MethodResponse::Kind::error);
    EXPECT_EQ(error.errorCode(), QStringLiteral("unavailable"));
    EXPECT_FALSE(error.errorMessage().has_value());
    EXPECT_TRUE(error.errorDetails() == EncodableValue(EncodableMap{{"why", "none"}}));
    // Caught by hand rather than with EXPECT_THROW so that the exception's contents can be
    // checked; the failure line covers the case where nothing is thrown.
    try {
        error.valueOrThrow(kChannel, QStringLiteral("fail"));
        ADD_FAILURE() << "an error answer gave a value";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        EXPECT_FALSE(e.platformMessage().has_value());
    }

    const MethodResponse withMessage = runTask(app.invoke(QStringLiteral("failWithMessage")));
    // An optional equals a string only when it holds one, so this also shows that the message was
    // present.
    EXPECT_EQ(withMessage.errorMessage(), QStringLiteral("0x80070002"));

    // Here a handler exists and declines the method, which gives an ordinary answer. A channel
    // without a handler throws MissingPluginError instead.
    const MethodResponse missing = runTask(app.invoke(QStringLiteral("other")));
    EXPECT_EQ(missing.kind(), MethodResponse::Kind::notImplemented);
    EXPECT_THROW(missing.valueOrThrow(kChannel, QStringLiteral("other")), MethodNotImplementedError);
}

TEST_F(ChannelTest, NothingRegisteredIsAMissingPlugin)
{
    try {
        runTask(app.invoke(QStringLiteral("support")));
        ADD_FAILURE() << "a call without a plug-in was answered";
    } catch (const MissingPluginError& e) {
        // The exception has to name the call that found no plug-in.
        EXPECT_EQ(e.channel(), kChannel);
        EXPECT_EQ(e.method(), QStringLiteral("support"));
    }
    // A handler on the application's own end does not answer the application's calls.
    app.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    EXPECT_THROW(runTask(app.invoke(QStringLiteral("support"))), MissingPluginError);
    // Removing the plug-in's handler makes the channel missing again.
    plugin.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    // Shows first that the handler does answer, so the failure after its removal can be put down
    // to the removal.
    EXPECT_TRUE(runTask(app.invoke(QStringLiteral("x"))).isSuccess());
    plugin.setMethodCallHandler({});
    EXPECT_THROW(runTask(app.invoke(QStringLiteral("x"))), MissingPluginError);
}

TEST_F(ChannelTest, AnswersArriveFromTheEventLoopNotInsideTheCall)
{
    int handled = 0;
    // The counter is captured by reference, which holds as long as the calls are delivered before
    // this test returns.
    plugin.setMethodCallHandler([&handled](const MethodCall&, std::unique_ptr<MethodResult> result) {
        ++handled;
        result->success(qint32(1)); // answered at once, inside the handler
    });
    auto watched = std::make_shared<Watched>();
    watch(app.invoke(QStringLiteral("now")), watched);
    // The call itself must not have reached the handler yet; had invoke run it directly, the count
    // would already be 1.
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(watched->done);
    // This one run of the event loop has to deliver both the call and its answer.
    processEvents();
    EXPECT_EQ(handled, 1);
    ASSERT_TRUE(watched->done);
    EXPECT_TRUE(watched->response->value() == EncodableValue(qint32(1)));

    // A missing plug-in is reported from the event loop too.
    auto missing = std::make_shared<bool>(false);
    MethodChannel nobody(messenger.application(), QStringLiteral("test/nobody"));
    // In the callback form a missing plug-in is an empty optional, where invoke throws. The flag
    // therefore turns true only when the callback runs and gets no response.
    nobody.invokeMethod(QStringLiteral("x"), {}, [missing](std::optional<MethodResponse> r) { *missing = !r; });
    EXPECT_FALSE(*missing);
    processEvents();
    EXPECT_TRUE(*missing);
}

TEST_F(ChannelTest, APluginMayAnswerLaterOnceAndADroppedCallFails)
{
    // Holds the plug-in's end of a call beyond the handler, which is how a plug-in answers later.
    std::unique_ptr<MethodResult> kept;
    plugin.setMethodCallHandler([&kept](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == QStringLiteral("drop"))
            return; // the result goes without an answer
        kept = std::move(result);
    });
    auto watched = std::make_shared<Watched>();
    watch(app.invoke(QStringLiteral("later")), watched);
    processEvents();
    ASSERT_TRUE(kept);
    // The handler has returned, yet the call must stay open while the result object is still held.
    EXPECT_FALSE(watched->done);
    kept->success("late");
    // The check for "late" below would fail if this second answer replaced the first.
    kept->success("twice"); // ignored
    processEvents();
    ASSERT_TRUE(watched->done);
    EXPECT_TRUE(watched->response->value() == EncodableValue("late"));

    // Returning from the handler destroys the result unanswered. That has to produce an error
    // answer, or the caller would wait for one that does not come.
    const MethodResponse dropped = runTask(app.invoke(QStringLiteral("drop")));
    EXPECT_EQ(dropped.kind(), MethodResponse::Kind::error);
    EXPECT_EQ(dropped.errorCode(), QStringLiteral("dropped"));
}

TEST_F(ChannelTest, EventsFromThePluginReachTheApplicationsHandler)
{
    // The roles are swapped: the application handles and the plug-in calls. The answer is the
    // outcome of the handler's own check, so a true one shows that the name and the id both
    // arrived. The id, 1 << 33, does not fit in 32 bits, so a narrowing would show up too.
    app.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        const auto* args = call.arguments.getIf<EncodableMap>();
        result->success(call.method == QStringLiteral("navigationRequest") && args &&
                        args->find(QStringLiteral("id"))->toInt64() == (qint64(1) << 33));
    });
    std::optional<MethodResponse> answer;
    plugin.invokeMethod(QStringLiteral("navigationRequest"), EncodableMap{{"id", qint64(1) << 33}},
                        [&answer](std::optional<MethodResponse> r) { answer = std::move(r); });
    processEvents();
    // Fails both when the callback has not run and when it reported a missing plug-in.
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->value() == EncodableValue(true));
}

TEST_F(ChannelTest, AMalformedCallIsAnsweredWithAnError)
{
    plugin.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    std::optional<QByteArray> answer;
    // Sent through the messenger directly, because a MethodChannel would encode a proper call. The
    // bytes are an int32 of 0 and a null: two well-formed values, but the first is not a method
    // name.
    messenger.application()->send(kChannel, QByteArray("\x03\x00\x00\x00\x00\x00", 6),
                                  [&answer](std::optional<QByteArray> bytes) { answer = bytes; });
    processEvents();
    ASSERT_TRUE(answer.has_value());
    const MethodResponse response = StandardMethodCodec::decodeResponse(*answer);
    // The handler answers with success whatever it is asked, so this error must come from the
    // decoding in front of it.
    EXPECT_EQ(response.errorCode(), QStringLiteral("malformed"));
}

TEST(InProcessMessenger, AMessengerThatGoesFailsItsCallsInsteadOfLeavingThemWaiting)
{
    auto messenger = std::make_unique<InProcessMessenger>();
    MethodChannel(messenger->plugins(), kChannel)
        .setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
    auto task = MethodChannel(messenger->application(), kChannel).invoke(QStringLiteral("x"));
    // No events have been processed since the call was made, so it is still waiting when the
    // messenger goes.
    messenger.reset();
    EXPECT_THROW(runTask(std::move(task)), MissingPluginError);
}

namespace {

// Adds its name to a list when destroyed, which makes the order of destruction visible. The list
// is not owned and must outlive the plug-in.
class RecordingPlugin : public Plugin {
public:
    RecordingPlugin(QString name, std::vector<QString>* gone) : m_name(std::move(name)), m_gone(gone) {}
    ~RecordingPlugin() override { m_gone->push_back(m_name); }

private:
    QString m_name;
    std::vector<QString>* m_gone;
};

} // namespace

TEST(PluginRegistry, RegistrarsByNameOwnTheirPluginsUntilTheRegistryGoes)
{
    InProcessMessenger messenger;
    // Declared outside the block so that it is still there when the registry's destruction writes
    // to it.
    std::vector<QString> gone;
    {
        PluginRegistry registry(messenger.plugins());
        PluginRegistrar* keys = registry.registrarFor(QStringLiteral("HardwareKeys"));
        EXPECT_EQ(registry.registrarFor(QStringLiteral("HardwareKeys")), keys);
        EXPECT_EQ(PluginRegistrar::fromRef(keys->ref()), keys);
        EXPECT_EQ(keys->messenger(), messenger.plugins());
        // Asking for a registrar creates it empty, and an empty one does not count as a plug-in.
        EXPECT_FALSE(registry.hasPlugin(QStringLiteral("HardwareKeys")));
        keys->addPlugin(std::make_unique<RecordingPlugin>(QStringLiteral("keys"), &gone));
        registry.registrarFor(QStringLiteral("Browser"))
            ->addPlugin(std::make_unique<RecordingPlugin>(QStringLiteral("browser"), &gone));
        EXPECT_TRUE(registry.hasPlugin(QStringLiteral("HardwareKeys")));
        EXPECT_FALSE(registry.hasPlugin(QStringLiteral("Other")));
        EXPECT_TRUE(gone.empty());
    }
    // The Browser registrar was first used second, so it and its plug-in go first.
    EXPECT_EQ(gone, (std::vector<QString>{QStringLiteral("browser"), QStringLiteral("keys")}));
}

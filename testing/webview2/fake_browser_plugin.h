#pragma once

// A browser plug-in played by the test: records every call on the channel, answers at once with
// null (or holds "create" answers while asked to), and sends events to the application.
#include "embedding/in_process_messenger.h"
#include "embedding/method_channel.h"
#include "webview2/webview2_platform.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tarvo::webview2::testing {

class FakeBrowserPlugin {
public:
    struct Call {
        QString method;
        embedding::EncodableMap arguments;
    };

    explicit FakeBrowserPlugin(const embedding::InProcessMessenger& messenger)
        : m_channel(messenger.plugins(), QString::fromLatin1(kWebView2Channel))
    {
        m_channel.setMethodCallHandler([this](const embedding::MethodCall& call,
                                              std::unique_ptr<embedding::MethodResult> result) {
            const auto* map = call.arguments.getIf<embedding::EncodableMap>();
            calls.push_back({call.method, map ? *map : embedding::EncodableMap()});
            if (call.method == QLatin1String("create") && holdCreates) {
                heldCreates.push_back(std::move(result));
                return;
            }
            if (answer) {
                answer(calls.back(), *result);
                if (result->isAnswered())
                    return;
            }
            result->success();
        });
    }
    ~FakeBrowserPlugin() { m_channel.setMethodCallHandler({}); }

    // The methods called so far, in order, leaving out "reset".
    QStringList methods() const
    {
        QStringList names;
        for (const auto& call : calls) {
            if (call.method != QLatin1String("reset"))
                names << call.method;
        }
        return names;
    }
    const Call* last(const QString& method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->method == method)
                return &*it;
        }
        return nullptr;
    }
    int count(const QString& method) const { return int(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.method == method; })); }

    // Sends an event and gives its answer once it arrives.
    [[nodiscard]] QCoro::Task<embedding::MethodResponse> send(QString method, embedding::EncodableMap arguments) const
    {
        return m_channel.invoke(std::move(method), std::move(arguments));
    }

    bool holdCreates = false;
    std::vector<std::unique_ptr<embedding::MethodResult>> heldCreates;
    std::vector<Call> calls;
    // Answers a call; a call it leaves unanswered gets null.
    std::function<void(const Call&, embedding::MethodResult&)> answer;

private:
    embedding::MethodChannel m_channel;
};

} // namespace tarvo::webview2::testing

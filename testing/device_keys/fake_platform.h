#pragma once

#include "device_keys/device_keys.h"
#include "embedding/in_process_messenger.h"
#include "embedding/method_channel.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The plug-in's end of the device-keys channel, answering as the test says and keeping every call.
// While `holdAnswers` is set, calls wait in `held` until the test answers them.
class FakePlatform {
public:
    using Answer = std::function<void(const tarvo::embedding::MethodCall&, tarvo::embedding::MethodResult&)>;

    FakePlatform()
    {
        m_plugin.setMethodCallHandler([this](const tarvo::embedding::MethodCall& call,
                                             std::unique_ptr<tarvo::embedding::MethodResult> result) {
            calls.push_back(call);
            if (holdAnswers)
                held.emplace_back(call, std::move(result));
            else if (answer)
                answer(call, *result);
            else
                result->notImplemented();
        });
    }

    tarvo::device_keys::DeviceKeys keys() const { return tarvo::device_keys::DeviceKeys(messenger.application()); }

    // Answers every method but "support" with "unavailable", as a platform without key storage.
    static Answer keepsNoKeys(bool available)
    {
        return [available](const tarvo::embedding::MethodCall& call, tarvo::embedding::MethodResult& result) {
            if (call.method == QStringLiteral("support"))
                result.success(tarvo::embedding::EncodableMap{{"available", available}, {"hardware", false}});
            else
                result.error(QStringLiteral("unavailable"), QStringLiteral("Linux keeps no device keys yet"));
        };
    }

    // Answers the held calls with `answer`.
    void release()
    {
        auto waiting = std::move(held);
        held.clear();
        for (auto& [call, result] : waiting) {
            if (answer)
                answer(call, *result);
            else
                result->notImplemented();
        }
    }

    std::vector<QString> methods() const
    {
        std::vector<QString> out;
        for (const auto& c : calls)
            out.push_back(c.method);
        return out;
    }

    tarvo::embedding::InProcessMessenger messenger;
    Answer answer;
    std::vector<tarvo::embedding::MethodCall> calls;
    bool holdAnswers = false;
    std::vector<std::pair<tarvo::embedding::MethodCall, std::unique_ptr<tarvo::embedding::MethodResult>>> held;

private:
    tarvo::embedding::MethodChannel m_plugin{messenger.plugins(), QString::fromLatin1(tarvo::device_keys::kDeviceKeysChannel)};
};

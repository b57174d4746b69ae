#pragma once
// Helpers for tests of the engine's channels: channel values in data tables, and a method call
// made through a messenger and awaited.

#include "client/method_channel.h"
#include "wait.h"

#include <QMetaType>
#include <QTest>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(engine::EncodableValue)
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace testing_support {

// What a method call was answered with.
struct Answer {
    engine::MethodReply::Kind kind = engine::MethodReply::Kind::NotImplemented;
    engine::EncodableValue value;
    std::string errorCode;
};

// Keeps the answer of one call once it comes.
class AnswerProbe : public engine::MethodResult {
public:
    explicit AnswerProbe(std::shared_ptr<std::optional<Answer>> answer) : _answer(std::move(answer)) {}

protected:
    void onSuccess(const engine::EncodableValue &value) override {
        *_answer = Answer{engine::MethodReply::Kind::Success, value, {}};
    }
    void onError(const std::string &code, const std::string &, const engine::EncodableValue &details) override {
        *_answer = Answer{engine::MethodReply::Kind::Error, details, code};
    }
    void onNotImplemented() override { *_answer = Answer{}; }

private:
    std::shared_ptr<std::optional<Answer>> _answer;
};

// Calls a method and runs the event loop until the answer comes (nothing after 10 s).
inline std::optional<Answer> call(OrvelMessenger *messenger, const std::string &channel, const std::string &method,
                                  const engine::EncodableValue &arguments = {}) {
    auto answer = std::make_shared<std::optional<Answer>>();
    engine::MethodChannel(engine::BinaryMessenger(messenger), channel)
        .invokeMethod(method, arguments, std::make_unique<AnswerProbe>(answer));
    const QByteArray what = QByteArray::fromStdString("the answer to " + channel + " " + method);
    waitUntil([&] { return answer->has_value(); }, what.constData(), std::chrono::seconds(10));
    return *answer;
}

} // namespace testing_support

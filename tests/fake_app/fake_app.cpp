// A stand-in application library for tests of the host and the engine. It records what it was
// handed in the file named by ORVEL_FAKE_APP_RECORD (the standard codec's map of "arguments", a
// list of byte strings, and "replies", the plug-in replies it collected), then acts as
// ORVEL_FAKE_APP_MODE says:
//   "refuse"  the entry point refuses to start;
//   "close"   closes the window once it is shown;
//   "probe"   asks the launch-at-login channel "isEnabled" and "isenabled", records both replies,
//             then closes the window;
//   anything else: stays open.
// Its root view talks to the messenger while it is destroyed, so a host that shuts the engine
// down before the view is gone fails under the address sanitizer.

#include "client/method_channel.h"
#include "client/standard_codec.h"
#include "engine_api.h"

#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// The host shows the window after the first frame; closing it earlier would leave it open.
void closeOnceShown(QWidget *window) {
    auto *timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window] {
        if (window->isVisible()) window->close();
    });
    timer->start(10);
}

struct Record {
    EncodableList arguments;
    EncodableList replies;
};

void save(const Record &record) {
    const char *path = std::getenv("ORVEL_FAKE_APP_RECORD");
    if (!path || !*path) return;
    const auto bytes = engine::standard_codec::encode(
        EncodableMap{{"arguments", record.arguments}, {"replies", record.replies}});
    if (FILE *file = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

class RootView : public QWidget {
public:
    RootView(OrvelEngine *engine, QWidget *parent) : QWidget(parent), _engine(engine) {
        setObjectName(QStringLiteral("root"));
    }
    ~RootView() override {
        static const std::uint8_t goodbye[] = {0};
        _engine->messenger->send(_engine->messenger->context, "orvel.test/goodbye", goodbye, sizeof goodbye, nullptr,
                                 nullptr);
    }

private:
    OrvelEngine *_engine;
};

// Collects replies in order and finishes once all have come.
class Probe : public engine::MethodResult {
public:
    Probe(std::shared_ptr<Record> record, std::shared_ptr<int> waiting, QWidget *window)
        : _record(std::move(record)), _waiting(std::move(waiting)), _window(window) {}

protected:
    void onSuccess(const EncodableValue &value) override { add("success", value); }
    void onError(const std::string &code, const std::string &, const EncodableValue &) override { add("error", code); }
    void onNotImplemented() override { add("notImplemented", {}); }

private:
    void add(const char *kind, const EncodableValue &value) {
        _record->replies.push_back(EncodableMap{{"kind", kind}, {"value", value}});
        if (--*_waiting == 0) {
            save(*_record);
            closeOnceShown(_window);
        }
    }
    std::shared_ptr<Record> _record;
    std::shared_ptr<int> _waiting;
    QWidget *_window;
};

} // namespace

extern "C" ORVEL_EXPORT int orvel_app_main(OrvelEngine *engine, int argc, const char *const *argv) {
    if (!engine || engine->abiVersion != ORVEL_ENGINE_ABI || !engine->view || !engine->messenger) return 2;
    auto record = std::make_shared<Record>();
    for (int i = 0; i < argc; ++i) {
        const std::string argument(argv[i]);
        record->arguments.push_back(engine::EncodableBytes(argument.begin(), argument.end()));
    }
    const std::string mode = std::getenv("ORVEL_FAKE_APP_MODE") ? std::getenv("ORVEL_FAKE_APP_MODE") : "";
    if (mode == "refuse") {
        save(*record);
        return 3;
    }
    auto *view = static_cast<QWidget *>(engine->view);
    auto *root = new RootView(engine, view);
    if (view->layout()) view->layout()->addWidget(root);
    QWidget *window = view->window();
    if (mode == "probe") {
        const engine::MethodChannel channel(engine::BinaryMessenger(engine->messenger), "co.sevrand.orvel/launch-at-login");
        auto waiting = std::make_shared<int>(2);
        channel.invokeMethod("isEnabled", {}, std::make_unique<Probe>(record, waiting, window));
        channel.invokeMethod("isenabled", {}, std::make_unique<Probe>(record, waiting, window));
        return 0;
    }
    save(*record);
    if (mode == "close") closeOnceShown(window);
    return 0;
}

/*
 * Exercises message delivery between senders and handlers, then the plug-in registry and the
 * method channel that sit on the messenger. Most tests pass a TaskQueue as the event loop: sending
 * queues work, runAll() carries it out, and the checks before and after it show on which turn
 * something happened. ReplyLog and HandlerLog travel as the userData of the C callbacks and record
 * what arrives. methodChannelAnswers posts to Qt's own event loop instead, because one of its rows
 * answers from a timer.
 */
#include "channel_testing.h"
#include "client/method_channel.h"
#include "client/plugin_registrar.h"
#include "messenger.h"
#include "plugin_registry.h"
#include "test_registry.h"

#include <QTest>
#include <deque>

using engine::EncodableValue;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The event loop of these tests: posted work runs only when the test says so.
struct TaskQueue {
    // Taken from the front and filled at the back, so tasks run in the order they were posted.
    std::deque<engine::Messenger::Task> tasks;
    engine::Messenger::Post post() {
        // The lambda holds this queue's address, so the queue must neither move nor end before the
        // messenger that posts to it. The tests therefore declare the queue first.
        return [this](engine::Messenger::Task task) { tasks.push_back(std::move(task)); };
    }
    void runAll() {
        // Tested again after each task, so work posted by a running task is done in the same call.
        // A task that kept posting itself would never let this return.
        while (!tasks.empty()) {
            // Taken off the queue before it runs, so a nested runAll() could not run it twice. The
            // local also frees the task's captures at the end of each round.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

// What a C reply callback received.
struct ReplyLog {
    // A count rather than a flag, so a test can tell a missing reply from a repeated one.
    int calls = 0;
    bool shutDown = false;
    Bytes reply;
    static void callback(const std::uint8_t *reply, std::size_t size, void *userData) {
        auto *log = static_cast<ReplyLog *>(userData);
        ++log->calls;
        // Null stands for shutdown, while an empty answer comes as a non-null pointer with size 0.
        // Size alone could not tell the two apart.
        log->shutDown = reply == nullptr;
        if (reply) log->reply.assign(reply, reply + size);
    }
};

// A C message handler that records what it got and can answer, remove itself or do anything else.
struct HandlerLog {
    // Must be set before install(), which calls through it.
    OrvelMessenger *messenger = nullptr;
    std::vector<Bytes> messages;
    // Kept after the callback returns, so a test can answer a message on a later turn.
    std::vector<OrvelResponseId> responses;
    // When left empty, the handler only records and the message stays unanswered.
    std::function<void(HandlerLog &)> onMessage;
    int released = 0;
    bool runningWhenReleased = false;
    // True while onMessage runs. release() copies it to runningWhenReleased, which exposes a
    // release made from inside the handler's own call.
    bool running = false;
    static void callback(const char *, const std::uint8_t *message, std::size_t size, OrvelResponseId response,
                         void *userData) {
        auto *log = static_cast<HandlerLog *>(userData);
        log->messages.emplace_back(message, message + size);
        // Stored before onMessage runs, since the lambdas answer through responses.back().
        log->responses.push_back(response);
        log->running = true;
        if (log->onMessage) log->onMessage(*log);
        log->running = false;
    }
    static void release(void *userData) {
        auto *log = static_cast<HandlerLog *>(userData);
        ++log->released;
        log->runningWhenReleased = log->running;
    }
    // The same object is the userData of both callbacks, so release() finds the log that
    // callback() filled.
    void install(const char *channel) { messenger->setHandler(messenger->context, channel, &callback, this, &release); }
};

// Returns the messenger's own verdict, 1 for accepted and 0 for refused. A null log also passes a
// null callback, for a sender that wants no reply. Callers hand in temporaries that are gone
// before runAll(), so delivery cannot lean on the caller's bytes.
int send(OrvelMessenger *messenger, const char *channel, const Bytes &message, ReplyLog *log) {
    return messenger->send(messenger->context, channel, message.data(), message.size(), log ? &ReplyLog::callback : nullptr,
                           log);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot named without that suffix.
class MessengerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void channelWithoutHandlerGetsTheEmptyReplyLater() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        ReplyLog log;
        QCOMPARE(send(messenger.api(), "nobody", {1, 2}, &log), 1);
        QCOMPARE(log.calls, 0); // never inside the sender's call
        loop.runAll();
        QCOMPARE(log.calls, 1);
        QVERIFY(!log.shutDown);
        QVERIFY(log.reply.empty());
    }

    void handlerGetsACopyAndItsAnswerComesBack() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        HandlerLog handler;
        handler.messenger = messenger.api();
        handler.onMessage = [](HandlerLog &self) {
            const Bytes answer{9, 9};
            // A failing QCOMPARE returns from the enclosing function, which here is the lambda;
            // the test body goes on, though the failure is still recorded.
            QCOMPARE(self.messenger->respond(self.messenger->context, self.responses.back(), answer.data(), answer.size()), 1);
            // A second answer to the same message is dropped.
            QCOMPARE(self.messenger->respond(self.messenger->context, self.responses.back(), answer.data(), answer.size()), 0);
        };
        handler.install("echo");
        Bytes message{1, 2, 3};
        ReplyLog log;
        send(messenger.api(), "echo", message, &log);
        message.assign({7, 7, 7}); // the messenger keeps its own copy
        loop.runAll();
        // Comparing the whole list also proves that the handler ran exactly once.
        QCOMPARE(handler.messages, (std::vector<Bytes>{{1, 2, 3}}));
        QCOMPARE(log.calls, 1);
        QCOMPARE(log.reply, (Bytes{9, 9}));
    }

    void answerMayComeOnALaterTurn() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        HandlerLog handler;
        handler.messenger = messenger.api();
        handler.install("later");
        ReplyLog log;
        send(messenger.api(), "later", {}, &log);
        loop.runAll();
        // Returning from a C handler without answering is not an answer: the queue is drained and
        // the sender still waits.
        QCOMPARE(log.calls, 0);
        // Null with size 0 is a valid empty answer. The sender must see it as such and not as a
        // shutdown, hence the shutDown check below.
        QCOMPARE(messenger.api()->respond(messenger.api()->context, handler.responses.at(0), nullptr, 0), 1);
        loop.runAll();
        QCOMPARE(log.calls, 1);
        QVERIFY(!log.shutDown);
    }

    // Covers two moments of release: a handler that removes itself during its own call, where
    // release has to wait, and an idle handler that is replaced by another.
    void replacedHandlerIsReleasedButNeverWhileItRuns() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        HandlerLog first;
        first.messenger = messenger.api();
        first.onMessage = [](HandlerLog &self) {
            // A null callback removes the handler. Its log is still in use at this point, because
            // callback() clears running after onMessage returns.
            self.messenger->setHandler(self.messenger->context, "c", nullptr, nullptr, nullptr);
            QCOMPARE(self.released, 0);
        };
        first.install("c");
        send(messenger.api(), "c", {}, nullptr);
        loop.runAll();
        QCOMPARE(first.released, 1);
        QVERIFY(!first.runningWhenReleased);

        HandlerLog second;
        second.messenger = messenger.api();
        HandlerLog third;
        third.messenger = messenger.api();
        second.install("d");
        third.install("d");
        // No runAll() comes between, so replacing an idle handler has to release it within
        // setHandler() itself.
        QCOMPARE(second.released, 1);
        QCOMPARE(third.released, 0);
    }

    // Catches senders in three states at shutdown: delivered but unanswered, still queued, and
    // already answered. The first two must each get one shutdown reply, and the last must get
    // nothing more.
    void shutdownEndsEverythingOnce() {
        TaskQueue loop;
        auto messenger = std::make_unique<engine::Messenger>(loop.post());
        HandlerLog handler;
        handler.messenger = messenger->api();
        handler.install("held");
        ReplyLog unanswered, undelivered, answeredLate;
        send(messenger->api(), "held", {}, &unanswered);
        send(messenger->api(), "nobody", {}, &answeredLate);
        loop.runAll(); // "nobody" is answered; "held" waits
        QCOMPARE(answeredLate.calls, 1);
        // Accepted but not run before shutdown, so its delivery task is still in the queue when
        // the messenger ends.
        send(messenger->api(), "held", {}, &undelivered);

        messenger->shutdown();
        // These checks come before any further runAll(), so shutdown() must release the handler
        // and end the waiting senders itself.
        QCOMPARE(handler.released, 1);
        QCOMPARE(unanswered.calls, 1);
        QVERIFY(unanswered.shutDown);
        QCOMPARE(undelivered.calls, 1);
        QVERIFY(undelivered.shutDown);
        ReplyLog refused;
        QCOMPARE(send(messenger->api(), "held", {}, &refused), 0);
        QCOMPARE(messenger->api()->respond(messenger->api()->context, handler.responses.at(0), nullptr, 0), 0);

        // Destroyed with tasks still queued, so those tasks must cope with the messenger being
        // gone.
        messenger.reset();
        loop.runAll(); // work posted before the end finds nothing to do
        QCOMPARE(refused.calls, 0);
        QCOMPARE(undelivered.calls, 1);
        // Just the first "held" message was ever delivered; the second ended with its shutdown
        // reply.
        QCOMPARE(handler.messages.size(), std::size_t(1));
    }

    void refusesMessagesWithoutChannelOrBytes() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        auto *api = messenger.api();
        QCOMPARE(api->send(api->context, nullptr, nullptr, 0, nullptr, nullptr), 0);
        QCOMPARE(api->send(api->context, "c", nullptr, 3, nullptr, nullptr), 0);
        // Null bytes are refused with size 3 but accepted with size 0, which is an empty message.
        // That nobody handles "c" does not matter to send().
        QCOMPARE(api->send(api->context, "c", nullptr, 0, nullptr, nullptr), 1);
    }

    void registryGivesOneRegistrarPerNameAndReleasesPluginsLastFirst() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        engine::PluginRegistry registry(messenger.api());
        auto *api = registry.api();
        auto *first = api->registrarForPlugin(api->context, "First");
        auto *second = api->registrarForPlugin(api->context, "Second");
        QVERIFY(first != second);
        QCOMPARE(api->registrarForPlugin(api->context, "First"), first);
        QCOMPARE(first->messenger, messenger.api());
        // Names are listed in the order first asked for, and asking for "First" again adds no
        // entry.
        QCOMPARE(registry.pluginNames(), (std::vector<std::string>{"First", "Second"}));

        // Static because the release callback is a plain C function pointer: a lambda converts to
        // one only without captures, so it cannot reach a local vector. It is cleared next since
        // it outlives a run of the test.
        static std::vector<int> released;
        released.clear();
        static int one = 1, two = 2, three = 3;
        const auto release = [](void *plugin) { released.push_back(*static_cast<int *>(plugin)); };
        first->addPlugin(first->context, &one, release);
        second->addPlugin(second->context, &two, release);
        registry.shutdown();
        // The order is reversed across registrars, not just within one: two was added last,
        // through the second registrar, and goes first.
        QCOMPARE(released, (std::vector<int>{2, 1}));
        // A plug-in added after shutdown is released within the call, as no later shutdown would
        // do it.
        first->addPlugin(first->context, &three, release);
        QCOMPARE(released, (std::vector<int>{2, 1, 3}));
    }

    void methodChannelAnswers_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("kind");
        QTest::addColumn<EncodableValue>("value");
        QTest::addColumn<QString>("code");
        using Kind = engine::MethodReply::Kind;
        // The kind travels as int, which Qt's meta-type system knows without registration. For an
        // error row, value holds the expected details.
        QTest::newRow("success") << "ok" << int(Kind::Success) << EncodableValue(std::int32_t(5)) << "";
        QTest::newRow("error") << "fail" << int(Kind::Error) << EncodableValue("details") << "broken";
        QTest::newRow("not implemented") << "other" << int(Kind::NotImplemented) << EncodableValue() << "";
        QTest::newRow("result dropped unanswered") << "drop" << int(Kind::NotImplemented) << EncodableValue() << "";
        QTest::newRow("handler throws") << "throw" << int(Kind::NotImplemented) << EncodableValue() << "";
        QTest::newRow("answered later") << "later" << int(Kind::Success) << EncodableValue(true) << "";
    }
    void methodChannelAnswers() {
        QFETCH(QString, method);
        QFETCH(int, kind);
        QFETCH(EncodableValue, value);
        QFETCH(QString, code);
        engine::Messenger messenger([](engine::Messenger::Task task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });
        const engine::MethodChannel channel(engine::BinaryMessenger(messenger.api()), "test/channel");
        channel.setMethodCallHandler([](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == "ok") {
                result->success(std::int32_t(5));
                result->success(std::int32_t(6)); // ignored
            } else if (call.method == "fail") {
                result->error("broken", "It broke.", "details");
            } else if (call.method == "drop") {
                // Destroys the result unanswered, and the caller must then see NotImplemented
                // rather than wait. The throwing row expects the same.
                return;
            } else if (call.method == "throw") {
                throw std::runtime_error("handler failed");
            } else if (call.method == "later") {
                // Moving the result out keeps it alive after the handler returns; left in place it
                // would be destroyed and count as dropped. Shared ownership also keeps the timer's
                // lambda copyable, which a captured unique_ptr would not.
                std::shared_ptr<engine::MethodResult> held(std::move(result));
                QTimer::singleShot(10, [held] { held->success(true); });
            } else {
                result->notImplemented();
            }
        });
        const auto answer = testing_support::call(messenger.api(), "test/channel", method.toStdString());
        QVERIFY(answer);
        QCOMPARE(int(answer->kind), kind);
        QVERIFY(answer->value == value);
        QCOMPARE(QString::fromStdString(answer->errorCode), code);
    }

    void messageThatIsNotAMethodCallNeverReachesTheHandler() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        int calls = 0;
        engine::MethodChannel(engine::BinaryMessenger(messenger.api()), "c")
            .setMethodCallHandler([&](const engine::MethodCall &, std::unique_ptr<engine::MethodResult> result) {
                ++calls;
                result->success(true);
            });
        ReplyLog log;
        // A string header (0x07) claiming 5 bytes with one present, so no method name can be read.
        // The sender gets the empty reply.
        send(messenger.api(), "c", {0x07, 0x05, 'a'}, &log);
        loop.runAll();
        QCOMPARE(calls, 0);
        QCOMPARE(log.calls, 1);
        QVERIFY(!log.shutDown && log.reply.empty());
    }

    void undecodableReplyArrivesAsAnError() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        const engine::BinaryMessenger binary(messenger.api());
        binary.setMessageHandler("raw", [](std::span<const std::uint8_t>, engine::Responder responder) {
            // An envelope's first byte is 0 or 1, so the flag 2 makes this reply unreadable to the
            // method channel.
            const Bytes garbage{0x02, 0x00};
            responder.respond(garbage);
        });
        // The probe is given away with invokeMethod(), so the test keeps a share of the slot it
        // fills.
        auto answer = std::make_shared<std::optional<testing_support::Answer>>();
        engine::MethodChannel(binary, "raw").invokeMethod("m", {}, std::make_unique<testing_support::AnswerProbe>(answer));
        loop.runAll();
        QVERIFY(answer->has_value());
        QCOMPARE(int((*answer)->kind), int(engine::MethodReply::Kind::Error));
        QCOMPARE((*answer)->errorCode, std::string("invalid_reply"));
    }

    // A reply handler waiting at shutdown is freed without a call, and a responder that answers
    // after the messenger is gone finds it closed.
    void lateAnswersAfterShutdownAreHarmless() {
        TaskQueue loop;
        auto messenger = std::make_unique<engine::Messenger>(loop.post());
        std::optional<engine::Responder> held;
        // The temporary wrapper is gone after this statement, yet the handler stays installed, as
        // the check that held is filled shows.
        engine::BinaryMessenger(messenger->api())
            .setMessageHandler("hold", [&held](std::span<const std::uint8_t>, engine::Responder responder) {
                held.emplace(std::move(responder));
            });
        auto token = std::make_shared<int>(0);
        bool called = false;
        engine::BinaryMessenger(messenger->api()).send("hold", {}, [token, &called](std::span<const std::uint8_t>) {
            called = true;
        });
        loop.runAll();
        QVERIFY(held);
        // One share is the test's and one the waiting reply lambda's. A drop to 1 after reset()
        // proves that the lambda was destroyed, while called proves it was not run.
        QCOMPARE(token.use_count(), 2);
        // Fetched before reset() and used after it: the test expects the table to outlast the
        // Messenger and refuse with 0.
        auto *api = messenger->api();
        messenger.reset();
        QVERIFY(!called);
        QCOMPARE(token.use_count(), 1);
        held->respond(Bytes{1});
        QCOMPARE(api->send(api->context, "hold", nullptr, 0, nullptr, nullptr), 0);
        loop.runAll();
        QVERIFY(!called);
    }

    void registrarWrapperIsOnePerRegistrarAndGoesAtShutdown() {
        TaskQueue loop;
        engine::Messenger messenger(loop.post());
        engine::PluginRegistry registry(messenger.api());
        auto *raw = registry.registrarForPlugin("P");
        auto *wrapper = engine::PluginRegistrar::forRegistrar(raw);
        QVERIFY(wrapper);
        QCOMPARE(engine::PluginRegistrar::forRegistrar(raw), wrapper);
        QCOMPARE(engine::PluginRegistrar::forRegistrar(nullptr), nullptr);

        struct Tracked : engine::Plugin {
            explicit Tracked(bool &gone) : gone(gone) {}
            ~Tracked() override { gone = true; }
            bool &gone;
        };
        // Declared after registry, so it ends before registry does. The explicit shutdown()
        // destroys the plug-in while the flag it writes to still exists.
        bool gone = false;
        wrapper->addPlugin(std::make_unique<Tracked>(gone));
        registry.shutdown();
        QVERIFY(gone);
    }
};

ORVEL_TEST(MessengerTest)
#include "messenger_test.moc"

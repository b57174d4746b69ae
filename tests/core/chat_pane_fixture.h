#pragma once
// The conversation the chat pane tests open: a signed-in session against the fake workspace, whose
// message routes serve a store the test fills, for user 7 ("Ada Lovelace") in conversation 12, with
// the session's own outbox. The controller, paging, message-action and screen tests build their
// pane on it; FakeScroll stands for the list when no view is around.

#include "core/chat/chat_pane_controller.h"
#include "message_routes.h"
#include "session_fixture.h"
#include "wait.h"

#include <QCoreApplication>
#include <QList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>

namespace chat_pane_testing {

inline constexpr int64_t kMe = 7;
inline constexpr int64_t kConversation = 12;

// The scroll state the pane reads, set by the test.
struct FakeScroll : ChatPaneScroll {
    bool has = true;
    bool isReversed = true;
    double pos = 0;
    double min = 0;
    double max = 2000;
    bool moving = false;
    QList<double> jumps;

    bool hasPosition() const override { return has; }
    bool reversed() const override { return isReversed; }
    double position() const override { return pos; }
    double minExtent() const override { return min; }
    double maxExtent() const override { return max; }
    bool scrolling() const override { return moving; }
    void jumpTo(double position) override {
        jumps << position;
        pos = position;
    }
    void animateTo(double position, std::chrono::milliseconds) override { jumpTo(position); }

    // At the newest end of the list kind, or this far from it.
    void newest(bool window, double away = 0) {
        isReversed = !window;
        pos = window ? max - away : min + away;
    }
    // This far from the oldest end of the latest messages' list (its maximum extent).
    void oldest(double away = 0) {
        isReversed = true;
        pos = max - away;
    }
};

struct ConversationFixture {
    session_testing::Fixture fixture;
    std::shared_ptr<message_routes::MessageStore> store = std::make_shared<message_routes::MessageStore>();

    ConversationFixture() {
        store->people.emplace(kMe, QStringLiteral("Ada Lovelace"));
        fixture.realOutbox = true;
        message_routes::install(fixture.server, store, [](const FakeRequest &) { return kMe; });
    }

    // The user has read up to the conversation's newest message, unless the test said otherwise.
    void readToTheNewest(int64_t conversation = kConversation) {
        store->lastRead.try_emplace({conversation, kMe}, store->lastId(conversation));
    }

    // Waits for the window's first messages, or for their failure.
    static bool waitForMessages(const ChatPaging &paging, std::source_location where = std::source_location::current()) {
        return testing_support::waitUntil(
            [&paging] { return paging.messages()->data() || !paging.messages()->error().isEmpty(); },
            "the pane's messages or their error", std::chrono::seconds(5), where);
    }
    static bool waitForMessages(const ChatPaneController &pane,
                                std::source_location where = std::source_location::current()) {
        return waitForMessages(pane.paging(), where);
    }

    // Lets a few rounds of posted events run: continuations, queued layouts.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

} // namespace chat_pane_testing

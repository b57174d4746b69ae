#pragma once
// The conversation the chat pane tests open: a signed-in session against the fake workspace, whose
// message routes serve a store the test fills, for user 7 ("Ada Lovelace") in conversation 12, with
// the session's own outbox. The controller, message-action and screen tests build their pane on it.

#include "core/chat/chat_pane_controller.h"
#include "message_routes.h"
#include "session_fixture.h"
#include "wait.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>

namespace chat_pane_testing {

inline constexpr int64_t kMe = 7;
inline constexpr int64_t kConversation = 12;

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

    // Waits for the pane's first messages, or for their failure.
    static bool waitForMessages(const ChatPaneController &pane,
                                std::source_location where = std::source_location::current()) {
        return testing_support::waitUntil(
            [&pane] { return pane.messages()->data() || !pane.messages()->error().isEmpty(); },
            "the pane's messages or their error", std::chrono::seconds(5), where);
    }

    // Lets a few rounds of posted events run: continuations, queued layouts.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

} // namespace chat_pane_testing

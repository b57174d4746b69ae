/*
 * Fills one conversation with hand-written messages, one after another. A small lambda stores a
 * plain message through the store's add and then lays extra fields over it through update. Ids
 * returned by earlier calls feed later ones as quote, deletion target or thread parent, so the
 * order of the calls matters.
 */
#include "message_kinds_seed.h"

#include "message_routes.h"

namespace message_kinds_seed {

void seed(message_routes::MessageStore &store, int64_t conversationId) {
    // Adds a message and sets the fields the plain one lacks.
    auto add = [&](int64_t author, const QString &body, Json fields = Json::object()) {
        // The store returns a copy, so extra fields have to be written back by id; setting them on
        // this copy would not reach the conversation.
        const Json message = store.add(conversationId, author, body);
        // Update replaces whole top-level values: a "type" given here overwrites the default
        // "text", and an "attachments" list replaces the empty one.
        if (!fields.empty()) store.update(message["id"].get<int64_t>(), fields);
        return message["id"].get<int64_t>();
    };
    add(4, QStringLiteral("Lina Park pinned a message"), {{"type", "system"}});
    add(4, QStringLiteral("## Mockups, round 2\n\n- **Home**: new rail\n- _Chat_: bubbles and the compact column\n- [ ] "
                          "tablet sizes\n\n| screen | status |\n|---|:-:|\n| home | done |\n| chat | review |\n\n"
                          "Notes in [the brief](https://team.example/files/brief) and `tokens.json`."));
    add(1, QStringLiteral("The colour tokens:\n\n```json\n{ \"primary\": \"#B3261E\", \"radius\": 12 }\n```"));
    add(4, QStringLiteral("<div class=\"note\">pasted from the wiki</div>\n\nand inline <b>tags</b> stay as typed"));
    // The id is kept for the quote below, which carries its own copy of the author and body.
    const int64_t question = add(1, QStringLiteral("Can we keep the 26 px avatars?"));
    add(4, QStringLiteral("Yes, and the sticky behaviour too."),
        {{"quoted", {{"id", question}, {"author", {{"id", 1}, {"name", "Demo User"}}}, {"body", "Can we keep the 26 px avatars?"}}}});
    // An empty body is accepted here because the store does not check it; the posting route is
    // what refuses a blank message.
    add(4, QString(), {{"attachments", Json::array({{{"original_name", "Mockups round 2.pdf"}, {"size", 2480000}, {"path", "chat/uploads/s1/Mockups%20round%202.pdf"}},
                                                    {{"original_name", "tokens.xlsx"}, {"size", 18400}, {"path", "chat/uploads/s2/tokens.xlsx"}}})}});
    add(1, QStringLiteral("Background reading: https://design.example/articles/density"),
        {{"link_preview", {{"url", "https://design.example/articles/density"}, {"site_name", "Design Notes"},
                           {"title", "Density in chat interfaces"}, {"description", "How compact layouts change what people read first."}}}});
    add(4, QString(), {{"type", "sticker"}, {"sticker", {{"url", "/stickers/wave.png"}}}});
    add(4, QString(), {{"poll", {{"id", 1}, {"question", "Which accent for links?"}, {"multiple", false}, {"closed", false},
                                 {"options", Json::array({{{"id", 1}, {"body", "Brand red"}, {"vote_count", 2}, {"voted", true}},
                                                          {{"id", 2}, {"body", "Blue"}, {"vote_count", 1}, {"voted", false}}})}}}});
    add(4, QStringLiteral("Review closes on Friday at noon."), {{"is_urgent", true}, {"ack_count", 0}});
    add(1, QStringLiteral("Sharing the release checklist."), {{"forwarded_from", {{"name", "Sam Rivera"}}}});
    // 754 seconds is 12 minutes 34 seconds, so both parts of a duration show.
    add(4, QString(), {{"type", "call"}, {"call", {{"is_video", true}, {"answered", true}, {"duration_seconds", 754}}}});
    add(1, QString(), {{"type", "call"}, {"call", {{"is_video", false}, {"answered", false}, {"status", "Missed"}}}});
    const int64_t gone = add(4, QStringLiteral("(typo)"));
    // Removal empties the body but keeps the entry, so the timeline still returns it as deleted.
    store.remove(gone);
    const int64_t thread = add(4, QStringLiteral("Thread for the icon review"),
                               {{"reactions", Json::array({{{"emoji", "👍"}, {"count", 2}, {"mine", true}}, {{"emoji", "🎉"}, {"count", 1}, {"mine", false}}})}});
    // These two go straight to the store because the lambda takes no parent. They raise the
    // parent's reply count to 2 and, not being broadcast, stay out of the main timeline.
    store.add(conversationId, 1, QStringLiteral("Icons look right on dark too."), thread);
    store.add(conversationId, 4, QStringLiteral("Great, merging."), thread);
    add(4, QStringLiteral("An image on the workspace: ![mockup](/files/mockup.png) and one elsewhere: "
                          "![tracker](https://tracker.example/pixel.png)"));
    // Hebrew and Arabic, then an "e" carrying two combining accents, then a zero-width space
    // between two letters.
    add(4, QStringLiteral("שלום — مرحبا — e\u0301\u0301 — a\u200Bb"));
    // 3000 characters without a space, so there is no word boundary to wrap at.
    add(4, QString(3000, u'x'));
    QString lines;
    for (int i = 1; i <= 600; ++i) lines += QStringLiteral("Log line %1\n").arg(i);
    add(4, lines);
    add(1, QStringLiteral("Thanks, all noted."), {{"edited_at", "2026-01-01T00:00:00Z"}, {"saved", true}});
}

} // namespace message_kinds_seed

/*
 * Builds the mail that the workspace starts with, as plain JSON values computed from loop counters
 * and fixed dates, with no clock and no random source, so each call yields the same records and
 * tests can count on them. The work splits into two pairs, one per user: mailbox records carry
 * their folders, and message records point back at them through mailbox_id and folder_id. Those
 * ids are written by hand in both places, so a folder renumbered in one must be renumbered in the
 * other.
 */
#include "mail_seed.h"

#include <QDateTime>
#include <string>

namespace mail_seed {

namespace {

// An empty role marks a plain folder, as with Projects. The unseen count is written as zero
// whatever the messages hold, so it must not be read as derived from is_seen.
Json folder(int64_t id, const char *name, const char *role, bool subscribed = true) {
    return {{"id", id}, {"display_name", name}, {"role", role}, {"unseen_count", 0}, {"is_subscribed", subscribed}};
}

} // namespace

// Folder ids follow the rule mailbox id times ten plus a place from 1 to 9, which messages()
// relies on to find the mailbox. A folder numbered 20 here would be taken for one of mailbox 2.
Json mailboxes() {
    return Json::array(
        {Json{{"id", 1},
              {"address", "demo@orvel.test"},
              {"sync_state", "up_to_date"},
              {"needs_attention", false},
              {"can_send", true},
              {"can_publish_drafts", true},
              {"is_primary", true},
              {"signature", "<p>Demo</p>"},
              {"folders", Json::array({folder(11, "Inbox", "inbox"), folder(12, "Sent", "sent"), folder(13, "Drafts", "drafts"),
                                       folder(14, "Trash", "trash"), folder(15, "Junk", "junk"), folder(16, "Archive", "archive"),
                                       folder(17, "Projects", ""), folder(18, "Old newsletters", "", false)})}},
         Json{{"id", 2},
              {"address", "archive@orvel.test"},
              {"sync_state", "read_only"},
              {"needs_attention", true},
              {"can_send", false},
              {"can_publish_drafts", false},
              {"is_primary", false},
              {"signature", ""},
              {"folders", Json::array({folder(21, "Inbox", "inbox"), folder(22, "Archive", "archive")})}}});
}

// Spreads 200 messages by taking the counter modulo small numbers, so folder, sender, bucket and
// flags vary in a fixed pattern. Changing the length of a table or one modulus moves many messages
// at once, including the unread ones.
Json messages() {
    // Folder of each message in turn: mostly the inboxes, some of every other folder.
    static const int64_t folders[] = {11, 11, 11, 21, 12, 11, 17, 16, 11, 14, 15, 11, 18, 22, 13, 11};
    static const char *const people[][2] = {{"Ann Lee", "ann@example.org"}, {"Bo Chen", "bo@example.org"},
                                            {"Cy Park", "cy@example.org"},  {"Di Ruiz", "di@example.org"}};
    static const char *const topics[] = {"Quarterly plan", "Lunch on Friday", "Design review", "Invoice 2024-17",
                                         "Travel booking", "Release notes", "Team offsite"};
    // The fixed UTC start gives dates ending in Z, whatever the time zone of the machine.
    const QDateTime start(QDate(2024, 5, 31), QTime(18, 0), Qt::UTC);
    Json list = Json::array();
    for (int n = 1; n <= 200; ++n) {
        const int64_t folderId = folders[n % 16];
        // Integer division drops the folder's place: 17 / 10 is mailbox 1 and 22 / 10 is mailbox
        // 2.
        const int64_t mailboxId = folderId / 10;
        const auto &person = people[n % 4];
        // Uses the same n / 3 as thread_id below, so a conversation keeps one topic. Messages 3, 4
        // and 5 all fall in t-1 with "Lunch on Friday", though they sit in folders 21, 12 and 11,
        // so a conversation can cross folders and mailboxes.
        const std::string topic = topics[(n / 3) % 7];
        const bool sent = folderId == 12;
        const bool other = n % 5 == 2;
        // The focused inboxes start read: the demo user's mail badge starts at nought, as the
        // screens of the other modules expect; the Other bucket and the folders hold the unread mail.
        const bool focusedInbox = (folderId == 11 || folderId == 21) && !other;
        // Each message is five hours older than the one before, which leaves the list newest
        // first: n = 1 is 2024-05-31T13:00:00Z and n = 200 is 2024-04-20T02:00:00Z.
        const std::string date = start.addSecs(-3600LL * 5 * n).toString(Qt::ISODate).toStdString();
        Json attachments = Json::array();
        // Every seventh message gets one file, 28 in all; has_attachments is worked out from this
        // array, so the two agree.
        if (n % 7 == 0) {
            attachments.push_back({{"filename", "notes-" + std::to_string(n) + ".txt"}, {"size", 24},
                                   {"part_id", "2"}, {"mime", "text/plain"}});
        }
        // Ids run from 1001 to 1200, apart from Sam's 3001 to 3006 and below the 5000 that
        // PostOffice::lastId starts from. Outside the focused inboxes a message is unread when n %
        // 4 is 1: n = 9 is unread in Trash, and n = 17 is unread in the Inbox because 17 % 5 puts
        // it in Other, while n = 5 is focused and so read.
        list.push_back({{"id", 1000 + n},
                        {"mailbox_id", mailboxId},
                        {"folder_id", folderId},
                        {"folder_name", ""},
                        {"thread_id", "t-" + std::to_string(n / 3)},
                        {"thread_count", 1},
                        {"subject", (n % 3 == 0 ? "" : "Re: ") + topic},
                        {"snippet", "About " + topic + ": see the details inside."},
                        {"from_name", sent ? "Demo" : person[0]},
                        {"from_email", sent ? "demo@orvel.test" : person[1]},
                        {"to_addresses", Json::array({Json{{"email", sent ? person[1] : "demo@orvel.test"}}})},
                        {"cc_addresses", n % 5 == 0 ? Json::array({"team@example.org"}) : Json::array()},
                        {"reply_to_addresses", Json::array()},
                        {"date", date},
                        {"arrived_at", date},
                        {"body_text", "Hello,\n\nAbout " + topic + ".\n\nThanks"},
                        {"is_seen", focusedInbox || n % 4 != 1},
                        {"is_flagged", n % 9 == 0},
                        {"has_attachments", !attachments.empty()},
                        {"body_downloaded", true},
                        {"bucket", other ? "other" : "focused"},
                        {"attachments", attachments},
                        {"blocked_images", 0},
                        {"body_error", nullptr}});
    }
    return list;
}

// Mailbox 3 and folders 31 to 36 continue the numbering of mailboxes(), so no id is used by both
// users.
Json samMailboxes() {
    return Json::array({Json{{"id", 3},
                             {"address", "sam@example.test"},
                             {"sync_state", "up_to_date"},
                             {"needs_attention", false},
                             {"can_send", true},
                             {"can_publish_drafts", true},
                             {"is_primary", true},
                             {"signature", "<p>Sam</p>"},
                             {"folders", Json::array({folder(31, "Inbox", "inbox"), folder(32, "Sent", "sent"),
                                                      folder(33, "Drafts", "drafts"), folder(34, "Trash", "trash"),
                                                      folder(35, "Junk", "junk"), folder(36, "Archive", "archive")})}}});
}

// The loop bound must match the six subjects. Every message has its own thread id, and the "sam-"
// prefix keeps these apart from the "t-" conversations of the demo user.
Json samMessages() {
    // Four unread in the focused Inbox (the account's mail badge), one read, one sent.
    static const char *const subjects[] = {"Leave next week", "Expense report", "Monitor order", "Team lunch",
                                           "Welcome aboard", "Re: Monitor order"};
    const QDateTime start(QDate(2024, 5, 30), QTime(9, 0), Qt::UTC);
    Json list = Json::array();
    for (int n = 0; n < 6; ++n) {
        // The last record alone goes to Sent (32), with sender and recipient swapped; the others
        // go to the Inbox (31).
        const bool sent = n == 5;
        // Seven hours apart, newest first: n = 0 is 09:00 on 30 May and n = 5 is 22:00 on 28 May.
        const std::string date = start.addSecs(-3600LL * 7 * n).toString(Qt::ISODate).toStdString();
        const std::string subject = subjects[n];
        list.push_back({{"id", 3001 + n},
                        {"mailbox_id", 3},
                        {"folder_id", sent ? 32 : 31},
                        {"folder_name", ""},
                        {"thread_id", "sam-" + std::to_string(n)},
                        {"thread_count", 1},
                        {"subject", subject},
                        {"snippet", "About " + subject + "."},
                        {"from_name", sent ? "Sam Rivera" : "Ann Lee"},
                        {"from_email", sent ? "sam@example.test" : "ann@example.org"},
                        {"to_addresses", Json::array({Json{{"email", sent ? "ann@example.org" : "sam@example.test"}}})},
                        {"cc_addresses", Json::array()},
                        {"reply_to_addresses", Json::array()},
                        {"date", date},
                        {"arrived_at", date},
                        {"body_text", "Hi Sam,\n\nAbout " + subject + ".\n\nAnn"},
                        {"is_seen", n >= 4},
                        {"is_flagged", false},
                        {"has_attachments", false},
                        {"body_downloaded", true},
                        {"bucket", "focused"},
                        {"attachments", Json::array()},
                        {"blocked_images", 0},
                        {"body_error", nullptr}});
    }
    return list;
}

} // namespace mail_seed

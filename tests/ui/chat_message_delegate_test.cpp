// Message rows as the chat's lists lay them out and paint them: the texts of their parts (times,
// call lines, must-read lines, receipts, replies); every kind of row in the compact
// and the bubble layout (texts shown, where clicks go, which action ids leave the row), the
// dividers and the receipt row, links and images from other users checked before anything is
// opened or fetched, and hostile messages (huge, deep, unknown) laid out without a crash and
// without freezing. With ORVEL_SCREENSHOT_DIR set it saves a gallery of every kind in both
// layouts, light and dark.

#include "core/base/api.h"
#include "features/chat/message_texts.h"
#include "features/chat/chat_message_delegate.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {

// The viewer's id in these tests. Messages by this author count as the user's own; Ana Lee, id 2,
// stands for another person. The receipt test passes the same value as a plain 1.
constexpr int64_t kMe = 1;

// Takes a local wall-clock time and writes it as UTC, the way a server would send it. Rows show
// local time, so a 9:05 given here reads 9:05 again in whatever time zone the test runs; on a
// machine at UTC+2 the string itself says 07:05Z.
QString isoLocal(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute)).toUTC().toString(Qt::ISODate);
}

Json author(int64_t id, const char *name) { return {{"id", id}, {"name", name}, {"avatar_url", ""}}; }

// One message of every kind the row draws, in order.
Json everyKind() {
    Json list = Json::array();
    auto add = [&list](Json message) {
        // The size is read before the push, so it equals the row being added: row 0 gets id 100
        // and row 13 gets id 113.
        message["id"] = list.size() + 100;
        // The row number doubles as the minute, so rows run from 9:00 upwards on December 16, in
        // order and on one day, unless a message brings its own time.
        if (!message.contains("created_at")) message["created_at"] = isoLocal(16, 9, int(list.size())).toStdString();
        if (!message.contains("author")) message["author"] = author(2, "Ana Lee");
        list.push_back(std::move(message));
    };
    add({{"type", "system"}, {"body", "Ana Lee added Bo to the group"}});
    // The mention is plain "@Bo" in the body. It becomes a link to person 3 only through the
    // matching entry in mention_people.
    add({{"body", "Hello **team**, see [the plan](https://team.example/plan) and @Bo\n- one\n- two"},
         {"mention_people", Json::array({{{"id", 3}, {"name", "Bo"}}})}});
    add({{"body", "```cpp\nint main() { return 0; }\n```"}});
    add({{"body", "<p>raw <b>html</b></p>\n\ninline <img src=x onerror=alert(1)> stays text"}});
    // The quoted author is the viewer, so the quote must be headed "You" and not by the name "Me".
    add({{"body", "Quoting you"}, {"quoted", {{"author", author(kMe, "Me")}, {"body", "the original"}}}});
    add({{"body", ""}, {"attachments", Json::array({{{"original_name", "Report.pdf"}, {"size", 120000}, {"path", "chat/uploads/1/Report.pdf"}}})}});
    add({{"body", "see https://news.example/a"},
         {"link_preview", {{"url", "https://news.example/a"}, {"site_name", "News"}, {"title", "A story"}, {"description", "What happened."}}}});
    add({{"sticker", {{"url", "/stickers/wave.png"}}}});
    // The second option has no "voted" field at all, which must read as not voted: only Pizza gets
    // the check mark.
    add({{"body", ""}, {"poll", {{"id", 9}, {"question", "Lunch?"}, {"options", Json::array({{{"id", 1}, {"body", "Pizza"}, {"vote_count", 2}, {"voted", true}}, {{"id", 2}, {"body", "Salad"}, {"vote_count", 0}}})}}}});
    add({{"body", "Read this"}, {"is_urgent", true}});
    add({{"body", "Passed on"}, {"forwarded_from", {{"name", "Cy"}}}});
    add({{"type", "call"}, {"call", {{"is_video", true}, {"answered", true}, {"duration_seconds", 125}, {"recording_url", "/recordings/1"}}}});
    // The body is left in the record on purpose: the layout test can then prove that a deleted row
    // does not show it.
    add({{"body", "gone"}, {"deleted", true}});
    add({{"body", "Mine, edited and saved"}, {"author", author(kMe, "Me")}, {"edited_at", "2026-12-16T10:00:00Z"}, {"saved", true},
         {"reactions", Json::array({{{"emoji", "👍"}, {"count", 2}, {"mine", true}}})}, {"reply_count", 3}});
    // Sent on the 17th, so it starts a new local day after row 13, and it is the user's last
    // message, the one that carries the receipt.
    add({{"body", "A new day"}, {"author", author(kMe, "Me")}, {"created_at", isoLocal(17, 8, 0).toStdString()}});
    return list;
}

// The rows of a message list, as the pane's model gives them to the tile.
struct Rows {
    QStandardItemModel model;
    Json messages = Json::array();
    ChatMessageDelegate tile;

    // Fills the messages and the model before the tile is attached, so the tile finds all rows in
    // place. The source captures this, which ties the tile to this very object; the struct cannot
    // be copied anyway, as its model is a QObject.
    explicit Rows(Json list, ChatMessageDelegate::Context context = defaultContext()) {
        set(std::move(list));
        // Hands out a pointer into the array, good only until the array changes. A row outside the
        // range gives null, so asking for a neighbour before the first or after the last row does
        // no out-of-range access.
        tile.setMessageSource([this](int row) -> const Json * {
            return row >= 0 && row < int(messages.size()) ? &messages[size_t(row)] : nullptr;
        });
        tile.setModel(&model);
        tile.setContext(std::move(context));
    }
    // The records are replaced before the model is touched, so that anything listening to the
    // model's signals already reads the new messages through the source.
    void set(Json list) {
        messages = std::move(list);
        model.clear();
        for (size_t i = 0; i < messages.size(); ++i) {
            auto *item = new QStandardItem;
            // The row's key is "m" and the message id, so id 2 gives "m2". The tile names rows by
            // this key when it reports them as invalidated, which the block test relies on.
            item->setData(QStringLiteral("m%1").arg(JsonValues(messages[i]).number("id")), Qt::UserRole + 1);
            model.appendRow(item);
        }
    }
    // A member who may post, with one other reader who has read nothing: last read 0 is below
    // every id used in the sample list, so the user's own last message there reads "Delivered".
    // The workspace address is also the base that relative paths such as "/recordings/1" are
    // resolved against.
    static ChatMessageDelegate::Context defaultContext() {
        ChatMessageDelegate::Context context;
        context.userId = kMe;
        context.workspace = QStringLiteral("https://team.example");
        context.canPost = true;
        context.member = true;
        context.receiptMembers = Json::array({{{"user_id", 2}, {"last_read_message_id", 0}}});
        return context;
    }
    // The default width of 640 is the one click() and bodyPoint() assume for the row's rectangle.
    // Laying out at another width and then using those helpers would put targets in the wrong
    // place. The caller shares ownership of the layout, so it can go on using it after asking for
    // a new one.
    std::shared_ptr<const MessageRowLayout> layout(int row, const QWidget *view, int width = 640) const {
        return tile.layout(model.index(row, 0), width, view);
    }
    int rowOfBody(const QString &body) const {
        for (size_t i = 0; i < messages.size(); ++i)
            if (JsonValues(messages[i]).text("body") == body) return int(i);
        return -1;
    }
};

// Paints rows one under the other, as the list would, for the gallery and paint checks.
class RowsView : public QWidget {
public:
    RowsView(Rows &rows, int width) : _rows(rows) { resize(width, 100); }
    // Lays out each row and stacks the results from 8 px down, then grows the widget to fit. It
    // must run before the first paint, and again after a change of rows or width, because painting
    // only reuses what is stored here.
    void relayout() {
        _laid.clear();
        int y = 8;
        for (int row = 0; row < _rows.model.rowCount(); ++row) {
            // Leaves a 16 px margin on both sides: a 720 px view gives rows of 688 px.
            // paintEvent() builds its rectangles from the same numbers, and the two must agree.
            auto laid = _rows.layout(row, this, width() - 32);
            _laid.push_back({laid, y});
            y += laid->height();
        }
        resize(width(), y + 8);
    }
    const std::vector<std::pair<std::shared_ptr<const MessageRowLayout>, int>> &laid() const { return _laid; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::of(this).pageBackground);
        for (size_t i = 0; i < _laid.size(); ++i) {
            MessageRowPaintContext context;
            // Entries are stored in model order, so the position in _laid is also the model row.
            context.index = _rows.model.index(int(i), 0);
            context.rect = QRect(16, _laid[i].second, width() - 32, _laid[i].first->height());
            context.view = this;
            _laid[i].first->paint(painter, context);
        }
    }

private:
    // Held by reference, so the rows must exist whenever the view lays out or paints.
    Rows &_rows;
    std::vector<std::pair<std::shared_ptr<const MessageRowLayout>, int>> _laid;
};

// Leaving the value out passes a null string, which matches a target of that kind whatever its
// value. An empty string that is not null would have to match exactly.
bool hasTarget(const MessageRowLayout &layout, ChatMessageDelegate::Target::Kind kind, const QString &value = {}) {
    for (const auto &target : ChatMessageDelegate::targets(layout))
        if (target.kind == kind && (value.isNull() || target.value == value)) return true;
    return false;
}

// Gives the first target of the kind, or nothing when the row has none, so a test can also check
// that a target is absent.
std::optional<ChatMessageDelegate::Target> targetOf(const MessageRowLayout &layout, ChatMessageDelegate::Target::Kind kind) {
    for (const auto &target : ChatMessageDelegate::targets(layout))
        if (target.kind == kind) return target;
    return std::nullopt;
}

// Clicks the middle of a target of a row laid out at (0, 0).
void click(ChatMessageDelegate &tile, const QModelIndex &index, const MessageRowLayout &layout, const QRect &target, QWidget *view) {
    // With the row at the origin, target rectangles, which are relative to the row, can serve as
    // event positions unchanged.
    const QRect rect(QPoint(0, 0), QSize(640, layout.height()));
    QMouseEvent press(QEvent::MouseButtonPress, target.center(), view->mapToGlobal(target.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The buttons still held are none here, as Qt reports a release after the button has gone up,
    // while the press above counts the left button as held.
    QMouseEvent release(QEvent::MouseButtonRelease, target.center(), view->mapToGlobal(target.center()), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Both halves are sent with the same layout and rectangle, so the press and the release hit
    // the same target.
    tile.rowEvent(&press, index, layout, rect, view);
    tile.rowEvent(&release, index, layout, rect, view);
}

// A point over the body's text, found as the pointer finds it: where the text cursor shows.
QPoint bodyPoint(ChatMessageDelegate &tile, const QModelIndex &index, const MessageRowLayout &layout, QWidget *view) {
    const QRect rect(0, 0, 640, layout.height());
    for (int y = 0; y < layout.height(); ++y) {
        for (int x = 20; x < 200; x += 20) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            tile.rowEvent(&move, index, layout, rect, view);
            if (view->cursor().shape() == Qt::IBeamCursor) return QPoint(x, y);
        }
    }
    return {};
}

} // namespace

// Qt Test runs the private slots, feeding a test from the slot of the same name ending in _data
// where there is one. Each test builds its own rows and view. The clipboard is shared by the whole
// process, so tests compare it right after the copy they make.
class ChatMessageDelegateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected texts, such as "9:05 AM" and "Wed, Dec 16, 2026", are US English, so the
    // default locale is fixed before any row is laid out. It is process-wide, hence the reset when
    // the class is done.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void rowTexts() {
        const Json message = {{"id", 7}, {"created_at", isoLocal(16, 9, 5).toStdString()},
                              {"edited_at", "2026-12-16T10:00:00Z"}, {"saved", true}};
        // Newer locale data puts a narrow no-break space (U+202F) before AM and PM, older data a
        // plain one. Replacing it lets the check pass with both.
        QCOMPARE(message_texts::timestamp(message).replace(QChar(0x202F), u' '), QStringLiteral("9:05 AM"));
        QCOMPARE(message_texts::metadata(message, true).replace(QChar(0x202F), u' '), QStringLiteral("9:05 AM · edited · saved"));
        QCOMPARE(message_texts::metadata(message, false), QStringLiteral("edited · saved"));
        // An unparsable time: no time and no day divider, never an error.
        const Json broken = {{"created_at", "yesterday"}, {"edited_at", nullptr}};
        QCOMPARE(message_texts::timestamp(broken), QString());
        // An edited_at that is present but null must count as not edited; otherwise this would
        // read "edited".
        QCOMPARE(message_texts::metadata(broken, true), QString());
        QVERIFY(!message_texts::startsDay(broken, nullptr));
        // Day dividers: the first message, and a change of local day.
        const Json late = {{"created_at", isoLocal(16, 23, 59).toStdString()}};
        const Json early = {{"created_at", isoLocal(17, 0, 1).toStdString()}};
        QVERIFY(message_texts::startsDay(late, nullptr));
        QVERIFY(!message_texts::startsDay(late, &message));
        // Only two minutes lie between 23:59 and 0:01, so it is the change of local date that
        // counts and not the time passed.
        QVERIFY(message_texts::startsDay(early, &late));
        QCOMPARE(message_texts::repliesLabel(1), QStringLiteral("1 reply"));
        QCOMPARE(message_texts::repliesLabel(3), QStringLiteral("3 replies"));
        QCOMPARE(message_texts::repliesLabel(0), QString());
    }

    void callLine_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("line");
        // 125 seconds are 2 × 60 + 5, hence "2m 5s". The next case shows that the minutes are
        // written even when they are zero.
        QTest::newRow("answered video") << R"({"is_video":true,"answered":true,"duration_seconds":125})"
                                        << "Video call · 2m 5s";
        QTest::newRow("59 s") << R"({"answered":true,"duration_seconds":59})" << "Voice call · 0m 59s";
        QTest::newRow("missed with status") << R"({"status":"Missed"})" << "Voice call · Missed";
        // Without an answer, a duration or a status the line falls back to "Ended". The case after
        // it expects the same when the call is a string instead of a map.
        QTest::newRow("no status") << R"({})" << "Voice call · Ended";
        QTest::newRow("not a map") << R"("junk")" << "Voice call · Ended";
    }
    void callLine() {
        QFETCH(QString, call);
        QFETCH(QString, line);
        QCOMPARE(message_texts::callLine(Json{{"type", "call"}, {"call", Json::parse(call.toStdString())}}), line);
    }

    void mustRead() {
        // With true as the second argument the line carries the count, zero included. With false
        // it tells only whether the reader has acknowledged, and adds nothing when they have not.
        QCOMPARE(message_texts::mustReadLine({{"is_urgent", true}, {"ack_count", 0}}, true),
                 QStringLiteral("Must read · 0 acknowledged"));
        QCOMPARE(message_texts::mustReadLine({{"is_urgent", true}}, false), QStringLiteral("Must read"));
        QCOMPARE(message_texts::mustReadLine({{"is_urgent", true}, {"acknowledged", true}}, false),
                 QStringLiteral("Must read · Acknowledged"));
    }

    // Each case is judged for message 10 as seen by user 1. A member has read it when their last
    // read id is 10 or more; the user's own entry is not counted as a reader.
    void receipt_data() {
        QTest::addColumn<QString>("members");
        QTest::addColumn<bool>("thread");
        QTest::addColumn<QString>("shown"); // "-" for nothing
        QTest::newRow("the only other reader read it") << R"([{"user_id":1,"last_read_message_id":10}, {"user_id":2,"last_read_message_id":10}])" << false << "Seen";
        // User 2 stopped at 10 and has read the message, user 3 stopped at 9 and has not: one of
        // two.
        QTest::newRow("one of two") << R"([{"user_id":2,"last_read_message_id":10},{"user_id":3,"last_read_message_id":9}])"
                                    << false << "Seen by 1 of 2";
        QTest::newRow("none") << R"([{"user_id":2,"last_read_message_id":9}])" << false << "Delivered";
        // The member has no user_id, so its id stands in. Having read past the message, up to 11,
        // counts as seen too.
        QTest::newRow("reader id from id") << R"([{"id":2,"last_read_message_id":11}])" << false << "Seen";
        QTest::newRow("self note") << R"([{"user_id":1,"last_read_message_id":10}])" << false << "-";
        QTest::newRow("not loaded") << R"([])" << false << "-";
        // In a thread the reply marker decides: last_read_reply_id 10 reaches the message, while
        // last_read_message_id 1 alone would not.
        QTest::newRow("thread reads replies") << R"([{"user_id":2,"last_read_message_id":1,"last_read_reply_id":10}])"
                                              << true << "Seen";
    }
    void receipt() {
        QFETCH(QString, members);
        QFETCH(bool, thread);
        QFETCH(QString, shown);
        const Json message = {{"id", 10}};
        const auto text = message_texts::receipt(message, Json::parse(members.toStdString()), 1, thread);
        // No receipt is an empty optional and not an empty string; the dash makes it comparable
        // with the table.
        QCOMPARE(text.value_or(QStringLiteral("-")), shown);
        // The same readers are used again, so only the deletion can take the receipt away.
        Json deleted = message;
        deleted["deleted"] = true;
        QVERIFY(!message_texts::receipt(deleted, Json::parse(members.toStdString()), 1, thread));
    }

    void everyKindInBothLayouts_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("bubbles") << false;
        QTest::newRow("compact") << true;
    }
    void everyKindInBothLayouts() {
        QFETCH(bool, compact);
        QWidget view;
        auto context = Rows::defaultContext();
        context.compact = compact;
        Rows rows(everyKind(), context);
        // Joins the parts with a bar, so a check such as "You|the original" proves that two parts
        // stand next to each other and in that order, not just that both occur.
        auto textsOf = [&](int row) { return ChatMessageDelegate::texts(*rows.layout(row, &view)).join(u'|'); };
        // A system line and a call line: centred, no avatar, no actions.
        QCOMPARE(textsOf(0), QStringLiteral("Wed, Dec 16, 2026|Ana Lee added Bo to the group"));
        QVERIFY(textsOf(11).contains(QStringLiteral("Video call · 2m 5s")));
        QVERIFY(textsOf(11).contains(QStringLiteral("View recording")));
        QVERIFY(!hasTarget(*rows.layout(0, &view), ChatMessageDelegate::Target::Kind::person));
        // Markdown: mention and link are links; the list shows as text.
        const auto text = rows.layout(1, &view);
        QVERIFY(hasTarget(*text, ChatMessageDelegate::Target::Kind::link, QStringLiteral("https://team.example/plan")));
        // The link carries the person's id taken from mention_people, not the name written in the
        // text.
        QVERIFY(hasTarget(*text, ChatMessageDelegate::Target::Kind::link, QStringLiteral("orvel-person://3")));
        QVERIFY(textsOf(1).contains(QStringLiteral("Hello team, see the plan and @Bo")));
        // Code: a painted block with a copy button that copies the code.
        QVERIFY(hasTarget(*rows.layout(2, &view), ChatMessageDelegate::Target::Kind::copyCode, QStringLiteral("int main() { return 0; }")));
        // HTML from the server is never markup: the block is code, the inline tag literal text.
        QVERIFY(hasTarget(*rows.layout(3, &view), ChatMessageDelegate::Target::Kind::copyCode, QStringLiteral("<p>raw <b>html</b></p>")));
        QVERIFY(textsOf(3).contains(QStringLiteral("inline <img src=x onerror=alert(1)> stays text")));
        // The quote of one's own message reads "You"; it jumps to the quoted message.
        QVERIFY(textsOf(4).contains(QStringLiteral("You|the original")));
        QVERIFY(hasTarget(*rows.layout(4, &view), ChatMessageDelegate::Target::Kind::quote));
        // An attachment: its file card, named.
        QVERIFY(textsOf(5).contains(QStringLiteral("Report.pdf")));
        QVERIFY(hasTarget(*rows.layout(5, &view), ChatMessageDelegate::Target::Kind::attachment));
        QVERIFY(textsOf(6).contains(QStringLiteral("News|A story|What happened.")));
        QVERIFY(hasTarget(*rows.layout(6, &view), ChatMessageDelegate::Target::Kind::preview, QStringLiteral("https://news.example/a")));
        QVERIFY(textsOf(8).contains(QStringLiteral("Lunch?|✓ Pizza · 2|Salad · 0")));
        // The target's value is the option's id, which is what a vote sends, not its position or
        // its text.
        QVERIFY(hasTarget(*rows.layout(8, &view), ChatMessageDelegate::Target::Kind::vote, QStringLiteral("2")));
        QVERIFY(textsOf(9).contains(QStringLiteral("Must read")));
        QVERIFY(textsOf(9).contains(QStringLiteral("Acknowledge")));
        QVERIFY(textsOf(10).contains(QStringLiteral("Forwarded from Cy")));
        // Deleted: only "Message deleted" (and the metadata), no quote, reactions or receipt.
        QVERIFY(textsOf(12).contains(QStringLiteral("Message deleted")));
        QVERIFY(!textsOf(12).contains(QStringLiteral("gone")));
        // The user's own message: edited, saved, reactions, replies.
        const QString own = textsOf(13);
        QVERIFY2(own.contains(QStringLiteral("edited · saved")), qPrintable(own));
        QVERIFY(own.contains(QStringLiteral("👍 2")));
        QVERIFY(own.contains(QStringLiteral("3 replies")));
        // The day divider stands above the first message of the next day; the receipt on the
        // user's last message only.
        const QString last = textsOf(14);
        QVERIFY(last.startsWith(QStringLiteral("Thu, Dec 17, 2026")));
        QVERIFY(last.contains(QStringLiteral("Delivered")));
        // Row 13 is the user's own as well, but a later own message follows it, so it must not
        // repeat the receipt.
        QVERIFY(!own.contains(QStringLiteral("Delivered")));
        // Row 1 shares its day with row 0, so the date must not appear a second time.
        QVERIFY(!textsOf(1).contains(QStringLiteral("Wed, Dec 16, 2026")));
    }

    // Uses the compact layout and takes the author's name as the sign of a new block. The texts
    // are a list here, not joined, so "Ana" has to be a whole part and not a piece of another
    // text.
    void blocks() {
        QWidget view;
        Json list = Json::array({
            {{"id", 1}, {"author", author(2, "Ana")}, {"body", "one"}, {"created_at", isoLocal(16, 9, 0).toStdString()}},
            {{"id", 2}, {"author", author(2, "Ana")}, {"body", "two"}, {"created_at", isoLocal(16, 9, 1).toStdString()}},
            {{"id", 3}, {"author", author(2, "Ana")}, {"body", "three"}, {"created_at", isoLocal(16, 9, 7).toStdString()}},
        });
        auto context = Rows::defaultContext();
        context.compact = true;
        Rows rows(list, context);
        // One minute apart: one block (one name); six minutes later: a new block.
        QVERIFY(ChatMessageDelegate::texts(*rows.layout(0, &view)).contains(QStringLiteral("Ana")));
        QVERIFY(!ChatMessageDelegate::texts(*rows.layout(1, &view)).contains(QStringLiteral("Ana")));
        QVERIFY(ChatMessageDelegate::texts(*rows.layout(2, &view)).contains(QStringLiteral("Ana")));
        // In a thread pane the parent and the row after it start blocks.
        context.parentId = 1;
        context.topLevel = false;
        rows.tile.setContext(context);
        QVERIFY(ChatMessageDelegate::texts(*rows.layout(1, &view)).contains(QStringLiteral("Ana")));
        // A removed row makes the row after it start anew.
        QSignalSpy invalidated(&rows.tile, &MessageRowDelegate::rowInvalidated);
        // The record goes before the model row: by the time the model announces the removal, the
        // source already answers with message 2 for row 0. In the other order the tile would read
        // the removed message as the new first row.
        rows.messages.erase(rows.messages.begin());
        rows.model.removeRow(0);
        QVERIFY(invalidated.contains(QVariantList{QStringLiteral("m2")}));
    }

    void unreadAndHighlight() {
        QWidget view;
        auto context = Rows::defaultContext();
        // Id 101 is row 1 of the sample list, so the divider belongs above that row and nowhere
        // below it.
        context.firstUnreadId = 101;
        context.highlightedId = 101;
        Rows rows(everyKind(), context);
        QVERIFY(ChatMessageDelegate::texts(*rows.layout(1, &view)).contains(QStringLiteral("New messages")));
        QVERIFY(!ChatMessageDelegate::texts(*rows.layout(2, &view)).contains(QStringLiteral("New messages")));
    }

    // A long message scrolled up under the viewport's top: its avatar has slid down with the view,
    // and a click answers where it is painted, not where it was laid out.
    void slidAvatarAnswersWhereItIsPainted() {
        QWidget view;
        QString body;
        // Blank lines make each line a paragraph of its own, so one message becomes much taller
        // than the scroll offset used below.
        for (int i = 0; i < 40; ++i) body += QStringLiteral("Line %1\n\n").arg(i);
        Rows rows(Json::array({{{"id", 7}, {"body", body.toStdString()}, {"author", author(2, "Ana Lee")},
                                {"created_at", isoLocal(16, 9, 0).toStdString()}}}));
        const auto laid = rows.layout(0, &view);
        QRect avatar;
        for (const auto &target : ChatMessageDelegate::targets(*laid)) {
            if (target.kind == ChatMessageDelegate::Target::Kind::person) avatar = target.rect;
        }
        QVERIFY(avatar.isValid());
        // With the row 300 px above the viewport's top, more than 300 px of it remain visible,
        // enough room for the avatar to slide down inside its row.
        QVERIFY(laid->height() > 600);
        // Rectangle and event positions share the viewport's coordinates. The row's top is at
        // -300, so the avatar's laid-out place near that top is out of view, and a hit test
        // against it would miss the click at the viewport's top edge.
        const QRect row(QPoint(0, -300), QSize(640, laid->height())); // in the viewport
        const QPoint painted(avatar.center().x(), avatar.height() / 2); // at the viewport's top
        QSignalSpy people(&rows.tile, &ChatMessageDelegate::personRequested);
        QMouseEvent down(QEvent::MouseButtonPress, painted, view.mapToGlobal(painted), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, painted, view.mapToGlobal(painted), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        rows.tile.rowEvent(&down, rows.model.index(0, 0), *laid, row, &view);
        rows.tile.rowEvent(&up, rows.model.index(0, 0), *laid, row, &view);
        QCOMPARE(people.size(), 1);
        QCOMPARE(people.takeFirst().first().toLongLong(), 2);
    }

    void clicksLeaveAsActions() {
        QWidget view;
        Rows rows(everyKind());
        QSignalSpy actions(&rows.tile, &ChatMessageDelegate::actionRequested);
        QSignalSpy votes(&rows.tile, &ChatMessageDelegate::voteRequested);
        QSignalSpy people(&rows.tile, &ChatMessageDelegate::personRequested);
        QSignalSpy links(&rows.tile, &ChatMessageDelegate::linkRequested);
        // Lays the row out afresh for each click, because an earlier click may have changed it,
        // then clicks the first matching target and stops. It returns false when the row has no
        // such target, so a missing part fails the test instead of passing unnoticed.
        auto clickKind = [&](int row, ChatMessageDelegate::Target::Kind kind, const QString &value = {}) {
            const auto laid = rows.layout(row, &view);
            for (const auto &target : ChatMessageDelegate::targets(*laid)) {
                if (target.kind == kind && (value.isNull() || target.value == value)) {
                    click(rows.tile, rows.model.index(row, 0), *laid, target.rect, &view);
                    return true;
                }
            }
            return false;
        };
        QVERIFY(clickKind(4, ChatMessageDelegate::Target::Kind::quote));
        // The id is that of the row holding the quote, 104, and not of the quoted message, which
        // has none in this sample.
        QCOMPARE(actions.takeFirst(), (QVariantList{QStringLiteral("jump-quote"), qint64(104)}));
        QVERIFY(clickKind(9, ChatMessageDelegate::Target::Kind::acknowledge));
        QCOMPARE(actions.takeFirst(), (QVariantList{QStringLiteral("ack"), qint64(109)}));
        QVERIFY(clickKind(13, ChatMessageDelegate::Target::Kind::replies));
        QCOMPARE(actions.takeFirst(), (QVariantList{QStringLiteral("thread"), qint64(113)}));
        QVERIFY(clickKind(13, ChatMessageDelegate::Target::Kind::reaction));
        // The emoji travels inside the action id, after "react:". The double click below uses the
        // same form.
        QCOMPARE(actions.takeFirst(), (QVariantList{QStringLiteral("react:👍"), qint64(113)}));
        QVERIFY(clickKind(8, ChatMessageDelegate::Target::Kind::vote, QStringLiteral("1")));
        // Votes have a signal of their own, carrying the message id first and the option id
        // second.
        QCOMPARE(votes.takeFirst(), (QVariantList{qint64(108), qint64(1)}));
        QVERIFY(clickKind(1, ChatMessageDelegate::Target::Kind::link, QStringLiteral("orvel-person://3")));
        // A mention is a link in the layout but leaves as a person request with the bare id. The
        // next check would find its URL first in the list if it had been sent as a link too.
        QCOMPARE(people.takeFirst(), QVariantList{qint64(3)});
        QVERIFY(clickKind(1, ChatMessageDelegate::Target::Kind::link, QStringLiteral("https://team.example/plan")));
        QCOMPARE(links.takeFirst().first().toUrl(), QUrl(QStringLiteral("https://team.example/plan")));
        QVERIFY(clickKind(11, ChatMessageDelegate::Target::Kind::recording));
        // The record holds only "/recordings/1"; the tile has put the workspace's address in front
        // of it.
        QCOMPARE(links.takeFirst().first().toUrl(), QUrl(QStringLiteral("https://team.example/recordings/1")));
        QVERIFY(clickKind(2, ChatMessageDelegate::Target::Kind::copyCode));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("int main() { return 0; }"));
        // Each expected action has been taken off the spy by now, so an action sent in addition by
        // a vote, a link, the recording or the copy button would be left here.
        QVERIFY(actions.isEmpty());

        // Double click on a body reacts with the default reaction, only where the user may post.
        auto context = Rows::defaultContext();
        context.defaultReaction = QStringLiteral("🎉");
        rows.tile.setContext(context);
        const auto laid = rows.layout(10, &view);
        const QPoint inBody = bodyPoint(rows.tile, rows.model.index(10, 0), *laid, &view);
        QVERIFY(!inBody.isNull());
        QMouseEvent twice(QEvent::MouseButtonDblClick, inBody, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        const QRect rect(0, 0, 640, laid->height());
        // The return value tells whether the row used the event: true with the reaction sent,
        // false below once posting is not allowed.
        QVERIFY(rows.tile.rowEvent(&twice, rows.model.index(10, 0), *laid, rect, &view));
        QCOMPARE(actions.takeFirst(), (QVariantList{QStringLiteral("react:🎉"), qint64(110)}));
        context.canPost = false;
        rows.tile.setContext(context);
        QVERIFY(!rows.tile.rowEvent(&twice, rows.model.index(10, 0), *rows.layout(10, &view), rect, &view));
        QVERIFY(actions.isEmpty());
    }

    void linksAndImagesFromOthersAreChecked_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("attachment"); // shown as the workspace's file
        QTest::addColumn<bool>("opens");      // a click asks the browser to open anything
        // The workspace's image is a tile that opens in the viewer, never in the browser.
        QTest::newRow("image on the workspace") << "![plan](/files/plan.png)" << true << false;
        // Written as an image, but the host is not the workspace's: it must not become a file
        // tile, which would load it, and is offered as a plain link instead.
        QTest::newRow("image on another host stays a link") << "![x](https://tracker.example/pixel.png)" << false << true;
        QTest::newRow("video on another host stays a link") << "![v](https://evil.example/big.mp4)" << false << true;
        QTest::newRow("javascript link") << "[x](javascript:alert(1))" << false << false;
        QTest::newRow("file link") << "[x](file:///etc/passwd)" << false << false;
        // The host is the workspace's own, yet a name and password in the address are enough for
        // the link to be refused.
        QTest::newRow("user info") << "[x](https://a:b@team.example/)" << false << false;
    }
    void linksAndImagesFromOthersAreChecked() {
        QFETCH(QString, body);
        QFETCH(bool, attachment);
        QFETCH(bool, opens);
        QWidget view;
        Rows rows(Json::array({{{"id", 1}, {"author", author(2, "Ana")}, {"body", body.toStdString()}}}));
        const auto laid = rows.layout(0, &view);
        QCOMPARE(hasTarget(*laid, ChatMessageDelegate::Target::Kind::attachment), attachment);
        QSignalSpy links(&rows.tile, &ChatMessageDelegate::linkRequested);
        // Clicks every link and file target the row offers. A refused address may have no target
        // at all or one that does nothing; the test accepts both, as long as no request leaves the
        // tile.
        for (const auto &target : ChatMessageDelegate::targets(*laid)) {
            if (target.kind == ChatMessageDelegate::Target::Kind::link || target.kind == ChatMessageDelegate::Target::Kind::attachment)
                click(rows.tile, rows.model.index(0, 0), *laid, target.rect, &view);
        }
        QCOMPARE(!links.isEmpty(), opens);
        // Checks the addresses themselves too, so a case that may open something still fails if it
        // asks for anything but https or passes on user info.
        for (const auto &args : links) {
            const QUrl url = args.first().toUrl();
            QVERIFY(url.scheme() == QLatin1String("https") && url.userInfo().isEmpty());
        }
    }

    void selectionAndCopy() {
        QWidget view;
        Rows rows(Json::array({{{"id", 1}, {"author", author(2, "Ana")}, {"body", "alpha beta gamma"}}}));
        const auto laid = rows.layout(0, &view);
        const QRect rect(0, 0, 640, laid->height());
        // Drag across the whole text: the selection is the text; Ctrl+C copies it.
        const int y = bodyPoint(rows.tile, rows.model.index(0, 0), *laid, &view).y();
        // bodyPoint() gives (0, 0) when it finds no text, so this stops the test before it drags
        // along a line without any.
        QVERIFY(y > 0);
        // The drag starts left of the text and ends at 600, well past its end. Positions outside
        // the text must count as its nearest end for the whole of it to be selected.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, y), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent drag(QEvent::MouseMove, QPointF(600, y), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(600, y), QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        rows.tile.rowEvent(&press, rows.model.index(0, 0), *laid, rect, &view);
        rows.tile.rowEvent(&drag, rows.model.index(0, 0), *laid, rect, &view);
        rows.tile.rowEvent(&release, rows.model.index(0, 0), *laid, rect, &view);
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(rows.tile.rowKeyEvent(&copy, rows.model.index(0, 0), &view));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta gamma"));
    }

    void hostileMessages_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shows"); // a text the row shows, or "" when any is fine
        const QString word(5000, u'x');
        QString lines;
        for (int i = 0; i < 10000; ++i) lines += QStringLiteral("line %1\n").arg(i);
        // 1,048,576 letters cut into words of four: each run of nine becomes ten characters with
        // two spaces, about 1.17 million in all. The spaces let the text wrap as prose does; the
        // word without a break is a case of its own.
        const QString megabyte = QString(1 << 20, u'a').replace(QStringLiteral("aaaaaaaaa"), QStringLiteral("aaaa aaaa "));
        QString nested;
        for (int i = 0; i < 2000; ++i) nested += QStringLiteral("> ");
        nested += QStringLiteral("deep");
        QString lists;
        // Each item is indented two spaces more than the one before, so Markdown sees lists nested
        // inside each other and not one flat list.
        for (int i = 0; i < 500; ++i) lists += QString(i * 2, u' ') + QStringLiteral("- level\n");
        // The records travel through the table as JSON text and are parsed again in the test, so
        // the columns can be plain strings.
        auto row = [](const Json &message) { return QString::fromStdString(message.dump()); };
        QTest::newRow("unknown kind") << row({{"id", 1}, {"type", "hologram"}, {"body", "still text"}}) << "still text";
        QTest::newRow("missing author") << row({{"id", 1}, {"body", "who"}, {"author", nullptr}}) << "who";
        QTest::newRow("not even a map") << row(Json::array({1, 2})) << "";
        // "Show more" is the proof that the body was cut and not laid out in full.
        QTest::newRow("1 MB of text") << row({{"id", 1}, {"body", megabyte.toStdString()}}) << "Show more";
        QTest::newRow("10,000 lines") << row({{"id", 1}, {"body", lines.toStdString()}}) << "Show more";
        QTest::newRow("5,000-character word") << row({{"id", 1}, {"body", word.toStdString()}}) << "";
        QTest::newRow("deeply nested quotes") << row({{"id", 1}, {"body", nested.toStdString()}}) << "";
        QTest::newRow("deeply nested lists") << row({{"id", 1}, {"body", lists.toStdString()}}) << "";
        QTest::newRow("right to left and combining") << row({{"id", 1}, {"body", "שלום עולם e\u0301\u0301\u0301 مرحبا"}}) << "";
        QTest::newRow("zero-width characters") << row({{"id", 1}, {"body", "a\u200B\u200C\u200D\u2060\uFEFFb"}}) << "";
        // Each field has a type the row does not expect, such as a text for the id, a map for the
        // attachments and a list for the poll. Only a layout without a crash is asked for.
        QTest::newRow("wrong types everywhere")
            << row({{"id", "x"}, {"body", 5}, {"author", "Ana"}, {"quoted", "q"}, {"attachments", {{"a", 1}}},
                    {"poll", Json::array()}, {"reactions", "many"}, {"call", 3}, {"created_at", 12}})
            << "";
        // Written small here and grown in the test. Its two attachments are the mark the test
        // recognises it by, so no other case may have exactly two.
        QTest::newRow("thousands of attachments and options")
            << row({{"id", 1}, {"attachments", Json::array({{{"original_name", "a"}}, {{"original_name", "b"}}})},
                    {"poll", {{"question", "q"}, {"options", Json::array({{{"id", 1}, {"body", "o"}}})}}}})
            << "a";
    }
    void hostileMessages() {
        QFETCH(QString, message);
        QFETCH(QString, shows);
        Json record = Json::parse(message.toStdString());
        // Multiply the lists of the last case, to the thousands.
        if (record.is_object() && record.contains("attachments") && record["attachments"].size() == 2) {
            for (int i = 0; i < 5000; ++i) record["attachments"].push_back({{"original_name", "more"}});
            // The ids run from 0, so id 1 occurs twice along with the first option: repeated
            // option ids must not trip the layout either.
            for (int i = 0; i < 5000; ++i) record["poll"]["options"].push_back({{"id", i}, {"body", "o"}});
        }
        for (const bool compact : {false, true}) {
            QWidget view;
            auto context = Rows::defaultContext();
            context.compact = compact;
            Rows rows(Json::array({record}), context);
            QElapsedTimer timer;
            timer.start();
            const auto laid = rows.layout(0, &view);
            // The image is capped at 4,000 px, about 10 MB at four bytes a pixel; a row near the
            // height limit below would need some 500 MB. The paint rectangle keeps the full
            // height, and what lies beyond the image is clipped.
            QImage canvas(640, std::min(laid->height(), 4000), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&canvas);
            // The index is left unset, so painting has to manage without a valid model row here.
            MessageRowPaintContext paint;
            paint.rect = QRect(0, 0, 640, laid->height());
            paint.view = &view;
            laid->paint(painter, paint);
            painter.end();
            // Not a timed test: a generous bound that only a layout of the whole megabyte would break.
            QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(laid->height() > 0);
            // Holds for the long cases only if they are cut: 10,000 lines at 20 px each would
            // already reach this height.
            QVERIFY(laid->height() < 200000);
            if (!shows.isEmpty()) {
                const QString texts = ChatMessageDelegate::texts(*laid).join(u'|');
                QVERIFY2(texts.contains(shows), qPrintable(texts.left(200)));
            }
        }
    }

    void showMoreAddsOnePart() {
        QWidget view;
        QString lines;
        for (int i = 0; i < 450; ++i) lines += QStringLiteral("line %1\n").arg(i);
        Rows rows(Json::array({{{"id", 1}, {"author", author(2, "Ana")}, {"body", lines.toStdString()}}}));
        auto laid = rows.layout(0, &view);
        const QString first = ChatMessageDelegate::texts(*laid).join(u'|');
        QVERIFY(first.contains(QStringLiteral("line 199")));
        QVERIFY(!first.contains(QStringLiteral("line 200")));
        QSignalSpy invalidated(&rows.tile, &MessageRowDelegate::rowInvalidated);
        // The click changes the tile's state and not this layout, so the row has to be laid out
        // again to show more. The button moves down with the longer text, which is why the second
        // click looks up its rectangle in the new layout.
        click(rows.tile, rows.model.index(0, 0), *laid, targetOf(*laid, ChatMessageDelegate::Target::Kind::showMore)->rect, &view);
        QCOMPARE(invalidated.count(), 1);
        laid = rows.layout(0, &view);
        QVERIFY(ChatMessageDelegate::texts(*laid).join(u'|').contains(QStringLiteral("line 399")));
        click(rows.tile, rows.model.index(0, 0), *laid, targetOf(*laid, ChatMessageDelegate::Target::Kind::showMore)->rect, &view);
        laid = rows.layout(0, &view);
        QVERIFY(ChatMessageDelegate::texts(*laid).join(u'|').contains(QStringLiteral("line 449")));
        // With nothing left to add the button must be gone.
        QVERIFY(!targetOf(*laid, ChatMessageDelegate::Target::Kind::showMore));
    }

    void actionItemsFollowTheRow() {
        Rows rows(everyKind());
        auto ids = [](const QList<MessageActionItem> &items) {
            QStringList out;
            for (const auto &item : items) out.append(item.id);
            return out;
        };
        // Row 13 is the user's own message and row 1 is Ana's: editing is offered only on the
        // first.
        QVERIFY(ids(rows.tile.actionItems(rows.messages[13])).contains(QStringLiteral("edit")));
        QVERIFY(!ids(rows.tile.actionItems(rows.messages[1])).contains(QStringLiteral("edit")));
        QVERIFY(rows.tile.desktopActions(rows.messages[12]).isEmpty()); // deleted
        // Compares the whole list, so the order counts as well, and a new desktop action has to be
        // added here too.
        QCOMPARE(ids(rows.tile.desktopActions(rows.messages[13])),
                 (QStringList{"select", "link-record", "forward", "readers", "reactors"}));
    }

    void gallery() {
        if (qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) QSKIP("no ORVEL_SCREENSHOT_DIR");
        for (const bool dark : {false, true}) {
            for (const bool compact : {false, true}) {
                QWidget host;
                // The theme is installed on the host, and the view becomes its child before it is
                // laid out, so layout and painting both find the theme chosen for this picture.
                theme::ThemeScope::install(&host, theme::desktopTheme(theme::orvelTheme(dark ? theme::Brightness::Dark
                                                                                              : theme::Brightness::Light)));
                auto context = Rows::defaultContext();
                context.compact = compact;
                // Ids 112 and 109 are the deleted row and the must-read row, so the pictures also
                // show the unread divider and a highlighted row.
                context.firstUnreadId = 112;
                context.highlightedId = 109;
                Rows rows(everyKind(), context);
                auto *view = new RowsView(rows, 720);
                view->setParent(&host);
                view->relayout();
                // The view knows its height only after relayout(), so the host is sized last and
                // the picture holds all rows.
                host.resize(view->size());
                host.show();
                QVERIFY(QTest::qWaitForWindowExposed(&host));
                // The name holds both choices, as in message_tile_compact_dark, so the four passes
                // write four different pictures. An empty result counts as a failed screenshot.
                QVERIFY(!testing_support::screenshot(&host, QStringLiteral("message_tile_%1_%2")
                                                                .arg(compact ? "compact" : "bubbles", dark ? "dark" : "light"))
                             .isEmpty());
            }
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output included below has to come
// after it in this same file; without it the test's meta-object would be missing at link time.
ORVEL_TEST(ChatMessageDelegateTest)
#include "chat_message_delegate_test.moc"

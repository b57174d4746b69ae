// The pieces a message row is made of: times and days by locale skeleton, the action catalogue
// and its conditions, the quote's label and preview (and the quote above the composer), the link
// preview's resolution, how far the sticky avatar moves, and the bubble drawn from its picture.

#include "core/base/date_skeleton.h"
#include "core/chat/message_permissions.h"
#include "features/chat/link_preview_card.h"
#include "features/chat/message_action_catalogue.h"
#include "features/chat/message_quote.h"
#include "features/chat/sticky_avatar.h"
#include "features/chat/tile_bubble.h"
#include "test_registry.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <functional>

namespace {

// Shorthand for fixtures written inline as raw strings. The table-driven slots parse their own
// QString column through toStdString() instead.
Json parsed(const char *text) { return Json::parse(text); }

// Keeps the order of the items, so comparing the result with a QStringList checks which actions
// are offered and their order in one go.
QStringList ids(const QList<MessageActionItem> &items) {
    QStringList out;
    for (const auto &item : items) out.append(item.id);
    return out;
}

} // namespace

// Qt Test runs a slot once per row of the table that the slot of the same name ending in _data
// fills. Each QFETCH must repeat a column's name and exact type, so a renamed or retyped column
// has to be changed in both places.
class MessageTilePartsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The default locale is process-wide. It is pinned here so that text formatted without an
    // explicit locale does not depend on the machine running the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    // Undoes the pinning, as the en_US default would otherwise outlive this class for whatever
    // runs later in the same process.
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void skeletons_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("day");
        // The locale's own order, day period and abbreviations, as ICU's data gives them.
        QTest::newRow("en_US") << "en_US" << "3:07 PM" << "Wed, Dec 16, 2026";
        QTest::newRow("en_GB: 24 hours, day first") << "en_GB" << "15:07" << "Wed, 16 Dec 2026";
        QTest::newRow("de") << "de_DE" << "15:07" << "Mi., 16. Dez. 2026";
    }
    // Formats one fixed moment, 16 December 2026 at 15:07, in the row's locale. The locale is
    // passed explicitly, so the pinned default plays no part in these results.
    void skeletons() {
        QFETCH(QString, locale);
        QFETCH(QString, time);
        QFETCH(QString, day);
        const QLocale where(locale);
        const QDateTime moment(QDate(2026, 12, 16), QTime(15, 7));
        // In a skeleton, "j" stands for the hour in the locale's preferred cycle, so the same "jm"
        // gives 3:07 PM in en_US and 15:07 in de_DE. Some locale data puts a narrow no-break space
        // (U+202F) before the day period. It is turned into a plain space so the expected text can
        // be typed normally.
        QCOMPARE(date_skeleton::format(moment, QStringLiteral("jm"), where).replace(QChar(0x202F), u' '), time);
        // The skeleton names the wanted fields, not their order: the same letters yield "Wed, Dec
        // 16, 2026" in en_US and "Wed, 16 Dec 2026" in en_GB.
        QCOMPARE(date_skeleton::format(QDate(2026, 12, 16), QStringLiteral("yMMMEd"), where), day);
        // An invalid date-time must give an empty string, not a placeholder or a made-up time.
        QVERIFY(date_skeleton::format(QDateTime(), QStringLiteral("jm"), where).isEmpty());
    }

    // The flags mine, canManage, canPost and topLevel go into MessagePermissions, while
    // translation is handed to the catalogue itself. The expected lists are in catalogue order, so
    // moving an entry in the catalogue breaks these rows even when its condition is unchanged.
    void catalogue_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<bool>("canPost");
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<bool>("translation");
        QTest::addColumn<QStringList>("expected");
        const QString text = R"({"id":1,"type":"text","body":"hello"})";
        // Without the right to post, the entries for thread, quote, reactions and pin all go,
        // while reading actions stay. Translation is on here, which appends "translate".
        QTest::newRow("someone else's, may not post")
            << text << false << false << false << true << true
            << QStringList{"select", "copy", "save", "link-record", "forward", "readers", "translate"};
        QTest::newRow("someone else's, may post")
            << text << false << false << true << true << false
            << QStringList{"select", "copy", "thread", "quote", "save", "link-record", "forward", "readers",
                           "react-picker", "react:👍", "react:❤️", "pin"};
        QTest::newRow("own message: edit and delete")
            << text << true << false << true << true << false
            << QStringList{"select", "copy", "thread", "quote", "save", "link-record", "forward", "readers",
                           "react-picker", "react:👍", "react:❤️", "pin", "edit", "delete"};
        // Differs from the row above in topLevel alone, and loses just "thread": quoting,
        // reacting, editing and deleting still work inside a thread.
        QTest::newRow("thread pane: no reply in thread")
            << text << true << false << true << false << false
            << QStringList{"select", "copy", "quote", "save", "link-record", "forward", "readers", "react-picker",
                           "react:👍", "react:❤️", "pin", "edit", "delete"};
        // A body of three spaces counts as blank, so "translate" is missing even though
        // translation is on. The one reaction is what brings in "reactors".
        QTest::newRow("blank body: no copy, no translate")
            << R"({"id":1,"body":"   ","reactions":[{"emoji":"👍","count":1}]})" << false << false << false << true
            << true << QStringList{"select", "save", "link-record", "forward", "readers", "reactors"};
        // Being the author is enough to close the poll even without the right to post, but "edit"
        // and "delete" do not appear for this author. There is no body, hence no "copy".
        QTest::newRow("open poll of the author")
            << R"({"id":1,"type":"poll","poll":{"id":3,"closed":false}})" << true << false << false << true << false
            << QStringList{"select", "save", "link-record", "forward", "readers", "close-poll"};
        // This poll has no "closed" key at all, which must read as open. canManage gives the right
        // here, as mine is false.
        QTest::newRow("manager sees close poll on others' polls")
            << R"({"id":1,"type":"poll","poll":{"id":3}})" << false << true << false << true << false
            << QStringList{"select", "save", "link-record", "forward", "readers", "close-poll"};
        // Both mine and canManage are on, so the closed state alone is what removes "close-poll".
        QTest::newRow("closed poll") << R"({"id":1,"type":"poll","poll":{"id":3,"closed":true}})" << true << true
                                     << false << true << false
                                     << QStringList{"select", "save", "link-record", "forward", "readers"};
        // Every flag is on, so the deletion alone suppresses the usual actions. The reaction still
        // on the record keeps "reactors" available.
        QTest::newRow("deleted: nothing") << R"({"id":1,"body":"x","deleted":true,"reactions":[{"emoji":"👍"}]})"
                                          << true << true << true << true << true << QStringList{"reactors"};
    }
    void catalogue() {
        QFETCH(QString, message);
        QFETCH(bool, mine);
        QFETCH(bool, canManage);
        QFETCH(bool, canPost);
        QFETCH(bool, topLevel);
        QFETCH(bool, translation);
        QFETCH(QStringList, expected);
        // These are bare booleans in a row, so a swapped pair would compile and quietly test
        // something else. Membership is held true throughout, leaving the other flags to explain
        // the differences between rows.
        const MessagePermissions permissions(Json::parse(message.toStdString()), mine, canManage, /*member*/ true,
                                             canPost, topLevel);
        QCOMPARE(ids(message_action_catalogue::items(permissions, translation)), expected);
    }

    void catalogueLabels() {
        // A record that is already saved and pinned, so both toggles must show their undoing
        // label. It is the user's own message in a top-level list with posting allowed, which
        // brings in the edit and delete entries for the height check below.
        const MessagePermissions saved(parsed(R"({"id":1,"body":"x","saved":true,"pinned":true})"), true, false, true,
                                       true, true);
        const auto items = message_action_catalogue::items(saved, false);
        // Gives an empty string for an id that is not in the list, so a missing entry shows up as
        // a failed label comparison.
        auto labelOf = [&items](const QString &id) {
            for (const auto &item : items)
                if (item.id == id) return item.label;
            return QString();
        };
        QCOMPARE(labelOf("save"), QStringLiteral("Unsave"));
        QCOMPARE(labelOf("pin"), QStringLiteral("Unpin"));
        QCOMPARE(labelOf("react:👍"), QStringLiteral("👍  Like"));
        // The heart is U+2764 followed by the variation selector U+FE0F. The selector is part of
        // the action id, so a heart without it would find no entry.
        QCOMPARE(labelOf(QStringLiteral("react:\u2764\uFE0F")), QStringLiteral("\u2764\uFE0F  Love"));
        QCOMPARE(labelOf("react-picker"), QStringLiteral("More emoji…"));
        // Sized entries are 32 px on the desktop, the others 48 px everywhere.
        for (const auto &item : items) {
            // The quick reactions are in this list but "react-picker" is not, so the picker stays
            // at 48 even on the desktop, as do "select", "link-record", "forward" and "readers".
            const bool sized = QStringList{"copy", "thread", "quote", "save", "react:👍", "react:\u2764\uFE0F", "pin",
                                           "edit", "delete"}
                                   .contains(item.id);
            QCOMPARE(item.height(true), sized ? 32 : 48);
            QCOMPARE(item.height(false), 48);
        }
        // The hover toolbar's "More actions": the fixed subset, in catalogue order.
        QCOMPARE(ids(message_action_catalogue::moreActions(items)),
                 (QStringList{"select", "link-record", "forward", "readers"}));
    }

    // The rows pin the order in which fields are tried, and above all the difference between a
    // field that is absent or null and one that is present but empty.
    void quote_data() {
        QTest::addColumn<QString>("quoted");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("preview");
        // The id 5 matches the user id that the test passes to authorLabel, which turns the name
        // into "You". The preview is trimmed: " hi " becomes "hi".
        QTest::newRow("own message") << R"({"author":{"id":5,"name":"Me"},"body":" hi "})" << "You" << "hi";
        QTest::newRow("own by author_id") << R"({"author_id":5,"author_name":"Me","body":"x"})" << "You" << "x";
        QTest::newRow("no author") << R"({"body":"x"})" << "Message" << "x";
        // An empty name is still a name, so author_name is not consulted and the label goes
        // straight to the generic "Message". Compare the null name in the next row, which does
        // fall through.
        QTest::newRow("empty name") << R"({"author":{"id":2,"name":""},"author_name":"Other","body":"x"})" << "Message"
                                    << "x";
        QTest::newRow("null name falls to author_name")
            << R"({"author":{"id":2,"name":null},"author_name":"Ana","body":"x"})" << "Ana" << "x";
        QTest::newRow("deleted wins over preview") << R"({"author":{"id":2,"name":"Ana"},"preview":"p","deleted":true})"
                                                   << "Ana" << "Message deleted";
        QTest::newRow("preview before body") << R"({"preview":"short","body":"long"})" << "Message" << "short";
        // The empty preview is present, so the body is skipped even though it has text; the poll
        // then supplies the wording.
        QTest::newRow("empty preview is not replaced by body")
            << R"({"preview":"","body":"long","poll":{"id":1}})" << "Message" << "Poll";
        QTest::newRow("voice note: first file name")
            << R"({"body":"","attachments":[{"original_name":"Voice note.m4a"}]})" << "Message" << "Voice note.m4a";
        // Files may also come under "files", and within one of them "filename" is preferred to
        // "name".
        QTest::newRow("files list, filename first")
            << R"({"files":[{"filename":"a.pdf","name":"b"}]})" << "Message" << "a.pdf";
        QTest::newRow("attachment without names") << R"({"attachments":[{}]})" << "Message" << "Attachment";
        QTest::newRow("sticker") << R"({"type":"sticker"})" << "Message" << "Sticker";
        QTest::newRow("nothing") << R"({})" << "Message" << "Attachment";
    }
    void quote() {
        QFETCH(QString, quoted);
        QFETCH(QString, label);
        QFETCH(QString, preview);
        const Json record = Json::parse(quoted.toStdString());
        QCOMPARE(message_quote::authorLabel(record, 5), label);
        QCOMPARE(message_quote::previewText(record), preview);
    }

    // The third argument is the width available. By default the quote takes only what its text
    // needs, so "ok" stays under 200 of the 500; with fill it takes all of it.
    void quoteShrinksOrFills() {
        const Json quoted = parsed(R"({"author":{"id":2,"name":"Ana"},"body":"ok"})");
        const MessageQuoteLook shrunk(quoted, 1, 500, {});
        const MessageQuoteLook filled(quoted, 1, 500, {.fill = true});
        QVERIFY(shrunk.size().width() < 200);
        QCOMPARE(filled.size().width(), 500);
        // A long text is cut at two lines: three times the text is no taller.
        const Json longer = {{"body", QString(2000, u'w').replace(QStringLiteral("wwwww"), QStringLiteral("word ")).toStdString()}};
        const MessageQuoteLook cut(longer, 1, 300, {});
        // At 80 wide this short text has to wrap, which makes its height the reference for a quote
        // at the two-line limit. The 2000 characters above must come out exactly as tall.
        const MessageQuoteLook two(Json{{"body", "line one line two line three"}}, 1, 80, {});
        QCOMPARE(cut.size().height(), two.size().height());
    }

    void quoteAboveTheComposer() {
        int taps = 0;
        int cancels = 0;
        QWidget window;
        // The window is the parent and deletes the quote. The callbacks hold references to the two
        // counters, which are declared before the window and so outlive both.
        auto *quote = new MessageQuote(parsed(R"({"author":{"id":2,"name":"Ana"},"body":"the plan"})"), 1,
                                       {.onTap = [&taps] { ++taps; }, .onCancel = [&cancels] { ++cancels; }}, &window);
        // No layout manages the quote here, so its height has to be asked for the width it is
        // given.
        quote->setGeometry(0, 0, 400, quote->heightForWidth(400));
        window.resize(400, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(quote->accessibleName(), QStringLiteral("Quote of Ana: the plan"));
        QVERIFY(quote->cancelButton());
        QCOMPARE(quote->cancelButton()->toolTip(), QStringLiteral("Cancel quote"));
        // The close button stands at the right end of the filled width.
        QVERIFY(quote->cancelButton()->geometry().right() > 380);
        // The close button lies on top of an area that is itself clickable. Checking taps right
        // after this click shows that cancelling does not also count as opening the quoted
        // message.
        QTest::mouseClick(quote->cancelButton(), Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QCOMPARE(taps, 0);
        // The point is near the left end, well clear of the close button at the right.
        QTest::mouseClick(quote, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(taps, 1);
        quote->setFocus();
        // The keyboard must reach the same callback as the mouse, so the count goes from 1 to 2.
        QTest::keyClick(quote, Qt::Key_Return);
        QCOMPARE(taps, 2);
        // Inside a message there is no close button.
        MessageQuote inside(parsed(R"({"body":"x"})"), 1, {.onTap = [] {}});
        // The button depends on onCancel being given: this quote has only onTap.
        QVERIFY(!inside.cancelButton());
    }

    void linkPreview_data() {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("link"); // "" for no card
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("title");
        QTest::newRow("absolute") << R"({"url":"https://news.example/a","image_url":"https://cdn.example/p.png", "site_name":"News","title":"Story"})" << "https://news.example/a" << "https://cdn.example/p.png" << "News"
                                  << "Story";
        // The host of the resolved address, team.example, fills in for the missing site name,
        // while the given title is kept.
        QTest::newRow("relative resolves against the workspace")
            << R"({"url":"/files/report","title":"Report"})" << "https://team.example/files/report" << ""
            << "team.example" << "Report";
        QTest::newRow("absent names fall back to the host")
            << R"({"url":"https://news.example/a"})" << "https://news.example/a" << "" << "news.example"
            << "news.example";
        // The fallback to the host is for absent keys only. An empty string is taken as the
        // sender's choice and shown as it is.
        QTest::newRow("present but empty names stay empty")
            << R"({"url":"https://news.example/a","site_name":"","title":""})" << "https://news.example/a" << "" << ""
            << "";
        // Written as an ordinary string because the address ends in a parenthesis followed by a
        // quote, which would close a raw string early.
        QTest::newRow("javascript: no card") << "{\"url\":\"javascript:alert(1)\"}" << "" << "" << "" << "";
        QTest::newRow("user info: no card") << R"({"url":"https://a:b@news.example/"})" << "" << "" << "" << "";
        QTest::newRow("file: no card") << R"({"url":"file:///etc/passwd"})" << "" << "" << "" << "";
        // The bracket of the IPv6 host is never closed, so the address does not parse and there is
        // nothing to link to.
        QTest::newRow("not an address: no card") << R"({"url":"http://[::1"})" << "" << "" << "" << "";
        // A data: address is refused for the picture only; the link itself is good, so the card
        // remains without one.
        QTest::newRow("bad picture is dropped") << R"({"url":"https://x.example","image_url":"data:image/png;base64,AA"})"
                                                << "https://x.example" << "" << "x.example" << "x.example";
    }
    void linkPreview() {
        QFETCH(QString, preview);
        QFETCH(QString, link);
        QFETCH(QString, picture);
        QFETCH(QString, site);
        QFETCH(QString, title);
        const Json record = Json::parse(preview.toStdString());
        const auto content = LinkPreviewCard::resolve(record, QStringLiteral("https://team.example"));
        // The card is built from the same record and workspace as the resolved content, so its
        // emptiness and its picture box can be checked against the addresses. The 600 offered is a
        // limit on the width, further capped by kMaxWidth.
        const LinkPreviewCard card(record, QStringLiteral("https://team.example"), 600, true, 1.0);
        QCOMPARE(card.empty(), link.isEmpty());
        // For a refused link there is no content to look at. This return has to stay ahead of the
        // dereferences below.
        if (link.isEmpty()) return;
        QCOMPARE(content->link.toString(), link);
        QCOMPARE(content->picture ? content->picture->toString() : QString(), picture);
        QCOMPARE(content->site, site);
        QCOMPARE(content->title, title);
        QVERIFY(card.size().width() <= LinkPreviewCard::kMaxWidth);
        // Space for a picture is set aside exactly when its address was accepted, so a dropped
        // picture leaves no empty box.
        QCOMPARE(card.pictureRect().isValid(), !picture.isEmpty());
        if (!picture.isEmpty()) QCOMPARE(card.pictureRect().size(), QSize(64, 64));
    }

    // The bubble drawn from its picture has the pixels the path would have, over the page, at
    // both pixel ratios, in an opaque and a translucent colour, down to the smallest box the
    // picture covers (a smaller one is the path itself).
    void bubbleLooksAsItsPath_data() {
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<int>("ratio");
        const QColor white(Qt::white);
        // With a tenth of full opacity, any pixel that two pieces of the bubble both cover comes
        // out visibly darker. An opaque fill would hide such an overlap.
        const QColor tonal = QColor::fromRgbF(0.2, 0.4, 0.9, 0.10);
        QTest::newRow("one line") << QRect(10, 7, 220, 36) << white << 1;
        QTest::newRow("tall, translucent") << QRect(3, 4, 90, 300) << tonal << 1;
        QTest::newRow("the smallest box") << QRect(0, 0, 27, 27) << tonal << 1;
        QTest::newRow("smaller than the picture") << QRect(5, 5, 20, 26) << white << 1;
        QTest::newRow("twice the pixels") << QRect(10, 7, 220, 36) << tonal << 2;
        QTest::newRow("tall, twice the pixels") << QRect(3, 4, 90, 300) << tonal << 2;
        // The height leaves 65 rows between two end parts of kRadius + 1 each, so that after a
        // full band a remainder of a single line is still to be filled. A gap or overlap at that
        // seam would show in the comparison.
        QTest::newRow("tall, a band and one line") << QRect(3, 4, 90, 2 * (tile_bubble::kRadius + 1) + 65) << white << 1;
    }
    void bubbleLooksAsItsPath() {
        QFETCH(QRect, box);
        QFETCH(QColor, fill);
        QFETCH(int, ratio);
        // Both drawings go through this one helper, so they share size, background and render
        // hints and can differ only in how the bubble is drawn. The 260 by 320 area holds the
        // largest boxes: 10 + 220 = 230 across and 4 + 300 = 304 down.
        const auto canvas = [&](const std::function<void(QPainter &)> &draw) {
            // The image is allocated in device pixels, 520 by 640 at ratio 2. Setting the ratio
            // afterwards lets the drawing code keep using the same logical coordinates.
            QImage image(QSize(260, 320) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(QColor(0xF3, 0xF4, 0xF6));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            draw(painter);
            return image;
        };
        const QImage path = canvas([&](QPainter &p) { p.fillPath(tile_bubble::pathOf(QRectF(box)), fill); });
        const QImage picture = canvas([&](QPainter &p) { tile_bubble::paint(p, box, fill); });
        // Walks every device pixel of the canvas, not just the box, so paint that strays outside
        // the bubble is caught too.
        for (int y = 0; y < path.height(); ++y) {
            for (int x = 0; x < path.width(); ++x) {
                const QRgb a = path.pixel(x, y);
                const QRgb b = picture.pixel(x, y);
                // Blending a pre-drawn edge pixel rounds once more than filling it.
                const int off = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                // A difference of up to 2 in each colour channel is accepted. QFAIL leaves the
                // test at the first pixel beyond that, reporting its position and both colours in
                // hexadecimal.
                if (off > 2) QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 against %4").arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16)));
            }
        }
    }

    void stickyAvatar_data() {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("offset");
        QTest::newRow("in view") << 10.0 << 200.0 << 30.0 << 0.0;
        QTest::newRow("40 above the edge") << -40.0 << 200.0 << 30.0 << 40.0;
        // The avatar may travel only as far as the block has room: 200 - 30 = 170, although the
        // block's top is 190 above the edge.
        QTest::newRow("stops at the block's bottom") << -190.0 << 200.0 << 30.0 << 170.0;
        // Here the room is 30 - 30 = 0, so the avatar does not move even with the block partly
        // scrolled out.
        QTest::newRow("block no taller than the avatar") << -20.0 << 30.0 << 30.0 << 0.0;
    }
    // The expected offsets follow one rule: the distance the block's top is above the edge, never
    // below 0 and never more than the block's height less the avatar's size.
    void stickyAvatar() {
        QFETCH(double, top);
        QFETCH(double, height);
        QFETCH(double, size);
        QFETCH(double, offset);
        QCOMPARE(sticky_avatar::offset(top, height, size), offset);
    }
};

// The .moc include after this is required because the Q_OBJECT class is defined in a .cpp file,
// where its generated code has to be compiled in.
ORVEL_TEST(MessageTilePartsTest)
#include "message_tile_parts_test.moc"

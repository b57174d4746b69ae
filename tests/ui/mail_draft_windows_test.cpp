// The docked compose windows of the mail page: where the panels stand for a body size and a set of
// windows, what open, restore, expand, minimize and close do to them, and the page's windows as a
// user meets them (side by side at 1700 px, one slot and tabs at 1100 px, a sent message's toast,
// a draft discarded while its window is open).

#include "core/mail/mail_draft_store.h"
#include "features/mail/mail_compose.h"
#include "features/mail/mail_draft_windows.h"
#include "features/mail/mail_send_toast.h"
#include "features/mail/mail_windows_controller.h"
#include "mail_page.h"
#include "mail_routes.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/orvel_input.h"
#include "ui/rich_text_editor.h"
#include "wait.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using testing_support::wait;

namespace {

// One window of a layout case: its id and state.
struct WindowCase {
    QString id;
    // Rows brace-initialize these fields by position, so {"a"} is an open docked window, {"a",
    // true} a minimized one and {"b", false, true} an expanded one. Reordering the fields would
    // silently change the meaning of the rows.
    bool minimized = false;
    bool expanded = false;
};

// Keeps the order of the cases, which the layout reads as opening order with the newest window
// last. Fields other than these three stay at the defaults of MailDraftWindow.
std::vector<MailDraftWindow> windowsOf(const QList<WindowCase> &cases) {
    std::vector<MailDraftWindow> windows;
    for (const WindowCase &each : cases) {
        MailDraftWindow window;
        window.id = each.id;
        window.minimized = each.minimized;
        window.expanded = each.expanded;
        windows.push_back(window);
    }
    return windows;
}

} // namespace

// Lets the data table store the list as a cell and QFETCH read it back with its type. The macro
// specializes a Qt template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<WindowCase>)

class MailDraftWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs this slot with layout() by the _data suffix and runs layout() once for each row.
    // The expected rectangles are written as sums: 12 is the side margin and the gap between
    // panels, 44 is the height taken off the bottom when the strip shows, and 740 by 680 is the
    // largest docked panel.
    void layout_data() {
        QTest::addColumn<QList<WindowCase>>("windows");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QSizeF>("body");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<QRectF>>("panels");
        QTest::addColumn<bool>("strip");
        // Three panels share what is left after two side margins and two gaps of 12 each: (1700 -
        // 48) / 3, about 550.67.
        const qreal third = (1700.0 - 24 - 24) / 3;
        // Two panels here would get (1100 - 36) / 2 = 532 each, and the layout shows one instead.
        // That one reaches its 740 limit, so x is 348, and the strip puts y at 176.
        QTest::newRow("one slot at 1100: the focused window, at its widest")
            << QList<WindowCase>{{"a"}, {"b"}} << "b" << QSizeF(1100, 900) << QStringList{"b"}
            << QList<QRectF>{{1100 - 12 - 740, 900 - 44 - 680, 740, 680}} << true;
        // The shown list runs from oldest to newest while the panels run from right to left: a
        // starts at about 1137.33, b at about 574.67 and c at 12, the left margin.
        QTest::newRow("three side by side at 1700, the newest leftmost")
            << QList<WindowCase>{{"a"}, {"b"}, {"c"}} << "c" << QSizeF(1700, 900) << QStringList{"a", "b", "c"}
            << QList<QRectF>{{1700 - 12 - third, 900 - 44 - 680, third, 680},
                             {1700 - 2 * (third + 12), 900 - 44 - 680, third, 680},
                             {1700 - 3 * (third + 12), 900 - 44 - 680, third, 680}}
            << true;
        // A single open window needs no strip, so the panel stands on the bottom edge at y = 220.
        // Its width is the body less both margins, 600 - 24 = 576.
        QTest::newRow("one window in 600") << QList<WindowCase>{{"a"}} << "a" << QSizeF(600, 900) << QStringList{"a"}
                                           << QList<QRectF>{{12, 900 - 680, 576, 680}} << false;
        // The margins would leave 290 - 24 = 266, below the minimum. The panel keeps 280 and its
        // right margin, so x becomes -2 and it runs past the left edge.
        QTest::newRow("never narrower than 280") << QList<WindowCase>{{"a"}} << "a" << QSizeF(290, 900) << QStringList{"a"}
                                                 << QList<QRectF>{{290 - 12 - 280, 900 - 680, 280, 680}} << false;
        // The full 680 does not fit, so the height shrinks to 500 - 44 - 16 = 440, which keeps 16
        // free at the top. Two panels of (1200 - 36) / 2 = 582 fit side by side, the second at x =
        // 12.
        QTest::newRow("a strip on a low body") << QList<WindowCase>{{"a"}, {"b"}} << "b" << QSizeF(1200, 500)
                                               << QStringList{"a", "b"}
                                               << QList<QRectF>{{1200 - 12 - 582, 500 - 44 - 440, 582, 440},
                                                                {1200 - 2 * 594, 500 - 44 - 440, 582, 440}}
                                               << true;
        // Expanding lifts both size limits: the panel takes 1700 - 24 = 1676 by 900 - 44 - 16 =
        // 840 and hides a, which leaves the strip as the way back to it.
        QTest::newRow("the expanded window alone") << QList<WindowCase>{{"a"}, {"b", false, true}} << "b" << QSizeF(1700, 900)
                                                   << QStringList{"b"} << QList<QRectF>{{12, 900 - 44 - 840, 1676, 840}}
                                                   << true;
        // The empty active id becomes std::nullopt in layout(). A minimized window is enough to
        // bring up the strip, even when it is the only one.
        QTest::newRow("the only window minimized: a tab, no panel")
            << QList<WindowCase>{{"a", true}} << QString() << QSizeF(1200, 900) << QStringList{} << QList<QRectF>{} << true;
        // With no active id, the choice skips the minimized c and falls to b, the last window that
        // is still open.
        QTest::newRow("no active window: the last open one is focused")
            << QList<WindowCase>{{"a"}, {"b"}, {"c", true}} << QString() << QSizeF(1100, 900) << QStringList{"b"}
            << QList<QRectF>{{1100 - 12 - 740, 900 - 44 - 680, 740, 680}} << true;
    }
    void layout() {
        QFETCH(QList<WindowCase>, windows);
        QFETCH(QString, active);
        QFETCH(QSizeF, body);
        QFETCH(QStringList, shown);
        QFETCH(QList<QRectF>, panels);
        QFETCH(bool, strip);
        const auto layout =
            mail_windows::layout(windowsOf(windows), active.isEmpty() ? std::nullopt : std::optional(active), body);
        // QCOMPARE leaves the function on a mismatch, so past this line the ids match and the
        // index i pairs each id with its expected rectangle. A row must therefore list one panel
        // for each shown id, in the same order.
        QCOMPARE(layout.shown, shown);
        QCOMPARE(layout.strip, strip);
        for (int i = 0; i < shown.size(); ++i) {
            // Panels are looked up by window id. The comparison allows 0.01 because widths such as
            // 1652 / 3 are not exact in floating point.
            const QRectF got = layout.panels.value(shown[i]);
            QVERIFY2(qAbs(got.x() - panels[i].x()) < 0.01 && qAbs(got.y() - panels[i].y()) < 0.01 &&
                         qAbs(got.width() - panels[i].width()) < 0.01 && qAbs(got.height() - panels[i].height()) < 0.01,
                     qPrintable(shown[i]));
        }
    }

    void openingADraftTwiceRestoresItsWindow() {
        MailWindowsController windows;
        // The spy must exist before the first open, since it records only signals sent after its
        // creation.
        QSignalSpy changed(&windows, &Notifier::changed);
        // The draft's local_id becomes the window id, which is what lets a later open of the same
        // draft find this window.
        const QString device = windows.open(Json{{"local_id", "d1"}, {"subject", "Plan"}}, 1, QStringLiteral("new"), std::nullopt);
        QCOMPARE(device, QStringLiteral("d1"));
        // An empty draft has no id to match, so each such open makes a new window under a random
        // UUID.
        const QString fresh = windows.open(Json::object(), 1, QStringLiteral("new"), std::nullopt);
        const QString another = windows.open(Json::object(), 1, QStringLiteral("new"), std::nullopt);
        QVERIFY(fresh != another);
        QCOMPARE(QUuid::fromString(fresh).version(), QUuid::Random);
        QCOMPARE(windows.windows().front().title, QStringLiteral("Plan"));
        QCOMPARE(windows.windows().back().title, QStringLiteral("New message"));
        // Minimizing first makes the reopening below prove three things: no fourth window appears,
        // the old one is restored, and it becomes active.
        windows.minimize(device);
        QCOMPARE(windows.open(Json{{"local_id", "d1"}}, 1, QStringLiteral("new"), std::nullopt), device);
        QCOMPARE(windows.windows().size(), size_t(3));
        QCOMPARE(*windows.activeId(), device);
        QVERIFY(!windows.window(device)->minimized);
        // A server draft whose id a window's composer reported.
        windows.serverDraft(fresh, 77);
        // This draft carries only the server id and no local_id, so the match can come only from
        // the 77 reported above.
        QCOMPARE(windows.open(Json{{"id", 77}}, 1, QStringLiteral("new"), std::nullopt), fresh);
        QCOMPARE(windows.windows().size(), size_t(3));
        // Seven calls above change or look up windows. The bound is a minimum, so a call may
        // signal more than once without failing the test.
        QVERIFY(changed.size() >= 6);
    }

    void windowStates() {
        MailWindowsController windows;
        const QString a = windows.open(Json::object(), std::nullopt, QStringLiteral("new"), std::nullopt);
        windows.minimize(a);
        // A minimized window cannot be active, so with no other window open there is no active id
        // at all.
        QVERIFY(!windows.activeId());
        QVERIFY(mail_windows::layout(windows.windows(), windows.activeId(), QSizeF(1200, 800)).strip);
        // Expanding a minimized window restores and expands it at once; again docks it.
        windows.expand(a);
        QVERIFY(windows.window(a)->expanded && !windows.window(a)->minimized);
        windows.expand(a);
        QVERIFY(!windows.window(a)->expanded);
        const QString b = windows.open(Json::object(), std::nullopt, QStringLiteral("new"), std::nullopt);
        const QString c = windows.open(Json::object(), std::nullopt, QStringLiteral("new"), std::nullopt);
        // Only one window may be expanded at a time: expanding c has to dock b again.
        windows.expand(b);
        windows.expand(c);
        QVERIFY(!windows.window(b)->expanded && windows.window(c)->expanded);
        // Closing another window keeps the active one; closing the active one picks the last open.
        windows.close(a);
        QCOMPARE(*windows.activeId(), c);
        windows.close(c);
        QCOMPARE(*windows.activeId(), b);
        // Window c is closed by now, so this title names an id without a window. The controller
        // has to tolerate that and leave b to take its own title.
        windows.title(c, QStringLiteral("gone"));
        windows.title(b, QStringLiteral("Budget"));
        QCOMPARE(windows.window(b)->title, QStringLiteral("Budget"));
    }

    void pageOpensDockedWindows() {
        testing_support::MailPageFixture page(1700);
        MailDraftWindows *layer = page.screen->draftWindows();
        // One window comes from the button and two from direct calls, so both ways of opening a
        // composer are covered.
        page.find<QAbstractButton>(QStringLiteral("mailNewMessage"))->click();
        page.screen->compose();
        page.screen->compose(Json::object(), QStringLiteral("reply"), Json{{"id", 1001}, {"mailbox_id", 1}});
        QTRY_COMPARE(page.screen->windows()->windows().size(), size_t(3));
        QCOMPARE(layer->currentLayout().shown.size(), 3);
        for (const MailDraftWindow &window : page.screen->windows()->windows()) {
            QVERIFY(layer->panel(window.id)->isVisible());
            QTRY_VERIFY(!layer->composer(window.id)->loading());
        }
        const QString replyId = page.screen->windows()->windows().back().id;
        MailCompose *reply = layer->composer(replyId);
        QTRY_VERIFY(reply->ready());
        // The test never types a recipient here, so an address in the field must have been filled
        // in from the message being replied to.
        QVERIFY(reply->toField()->text().contains(QLatin1String("@")));
        QVERIFY(layer->tab(replyId));
        // Narrower: one slot, the others reached through their tabs; a hidden composer keeps its text.
        MailCompose *first = layer->composer(page.screen->windows()->windows().front().id);
        first->subjectField()->setText(QStringLiteral("Kept while hidden"));
        page.window.resize(1100, 760);
        // The reply was opened last and is therefore the active window, so it keeps the single
        // slot at this width.
        QTRY_COMPARE(layer->currentLayout().shown, QStringList{replyId});
        QVERIFY(!first->isVisible());
        QCOMPARE(first->subjectField()->text(), QStringLiteral("Kept while hidden"));
        // Restoring also makes the window active, which hands it the slot and hides the reply.
        page.screen->windows()->restore(page.screen->windows()->windows().front().id);
        QTRY_VERIFY(first->isVisible());
        QVERIFY(!reply->isVisible());
    }

    void sentMessageClosesItsWindowWithAToast() {
        testing_support::MailPageFixture page(1400);
        page.screen->compose();
        QTRY_COMPARE(page.screen->windows()->windows().size(), size_t(1));
        const QString id = page.screen->windows()->windows().front().id;
        MailCompose *composer = page.screen->draftWindows()->composer(id);
        QTRY_VERIFY(composer->ready());
        composer->toField()->setText(QStringLiteral("ann@example.org"));
        composer->subjectField()->setText(QStringLiteral("From a window"));
        QTRY_VERIFY(composer->sendButton()->isEnabled());
        composer->sendButton()->click();
        QTRY_VERIFY(page.screen->windows()->windows().empty());
        QTRY_COMPARE(page.screen->sendToasts()->ids().size(), 1);
        // The store must hold no draft of the sent message, or it would turn up again among the
        // drafts.
        QVERIFY(wait(MailDraftStore::of(*page.session).list()).empty());
    }

    // The send toasts lie under the docked composers: a composer opened after a send keeps its Send
    // button reachable where a toast stands. The toast itself is an opaque card.
    void composersStayAboveTheSendToasts() {
        testing_support::MailPageFixture page(1400);
        page.screen->compose();
        QTRY_COMPARE(page.screen->windows()->windows().size(), size_t(1));
        MailCompose *sent = page.screen->draftWindows()->composer(page.screen->windows()->windows().front().id);
        QTRY_VERIFY(sent->ready());
        sent->toField()->setText(QStringLiteral("ann@example.org"));
        QTRY_VERIFY(sent->sendButton()->isEnabled());
        sent->sendButton()->click();
        QTRY_COMPARE(page.screen->sendToasts()->ids().size(), 1);
        MailSendToast *toast = page.screen->sendToasts()->toast(page.screen->sendToasts()->ids().front());
        QTRY_VERIFY(toast->isVisible() && toast->width() > 0);
        const QImage card = toast->grab().toImage();
        // Sampled near the left edge at half height, clear of the corners. Full alpha there means
        // the card paints its own background and nothing behind it shows through.
        QCOMPARE(card.pixelColor(6, card.height() / 2).alpha(), 255);

        page.screen->compose();
        QTRY_COMPARE(page.screen->windows()->windows().size(), size_t(1));
        MailCompose *next = page.screen->draftWindows()->composer(page.screen->windows()->windows().front().id);
        QTRY_VERIFY(next->ready() && next->sendButton()->isVisible());
        // Both boxes are mapped into the coordinates of the page window, because the toast and the
        // button have different parents and their own positions cannot be compared.
        const QRect toastBox(toast->mapTo(&page.window, QPoint(0, 0)), toast->size());
        const QRect sendBox(next->sendButton()->mapTo(&page.window, QPoint(0, 0)), next->sendButton()->size());
        // Guards the probe: without an overlap the intersection is empty, and the check below
        // would say nothing about which widget lies on top.
        QVERIFY2(toastBox.intersects(sendBox), "the toast and the Send button should overlap in this layout");
        const QPoint probe = toastBox.intersected(sendBox).center();
        // childAt returns the innermost visible widget at the point, which may be a child of the
        // button, so the check accepts descendants too.
        QWidget *hit = page.window.childAt(probe);
        QVERIFY(hit == next->sendButton() || next->sendButton()->isAncestorOf(hit));
    }

    // A discarded draft whose window is open stays discarded: the window closes unsaved first.
    void discardingAnOpenDraftKeepsItGone() {
        testing_support::MailPageFixture page(1400);
        page.screen->compose();
        QTRY_COMPARE(page.screen->windows()->windows().size(), size_t(1));
        const QString id = page.screen->windows()->windows().front().id;
        MailCompose *composer = page.screen->draftWindows()->composer(id);
        QTRY_VERIFY(composer->ready());
        composer->subjectField()->setText(QStringLiteral("Throw away"));
        // Waits until the typed subject has been stored as a draft, so that the discard has
        // something to remove.
        QTRY_COMPARE(wait(MailDraftStore::of(*page.session).list()).size(), size_t(1));
        // QPointer turns null when the composer is destroyed, so it can be checked after the
        // window is gone, when a raw pointer would dangle.
        QPointer<MailCompose> watched = composer;
        // The task is kept and not awaited yet: it needs the confirmation that the test itself
        // clicks below, so waiting here would never finish.
        auto discard = page.screen->discardDraft(Json{{"local_id", id.toStdString()}, {"subject", "Throw away"}});
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        dialog->confirmButton()->click();
        wait(std::move(discard));
        QVERIFY(!watched);
        QVERIFY(page.screen->windows()->windows().empty());
        // Flushing before the list is read gives a late save from the closed composer the chance
        // to show up as a draft that came back.
        wait(MailDraftStore::of(*page.session).flush());
        QVERIFY(wait(MailDraftStore::of(*page.session).list()).empty());
    }
};

// Registers the class with the test runner. The .moc include that follows is needed because a
// class with Q_OBJECT is defined in a .cpp file.
ORVEL_TEST(MailDraftWindowsTest)
#include "mail_draft_windows_test.moc"

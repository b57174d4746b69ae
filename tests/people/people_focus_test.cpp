/*
 * Opens people screens from a signed-in desk and checks them as a keyboard user meets them: where
 * the focus lands and whether the controls Tab reaches have accessible names. Each test is driven
 * by a data table, whose strings select what to open and which object name to look for. Opening is
 * started asynchronously, so the tests poll the application's top-level widgets until a dialog
 * shows up, inspect it and reject it. Each row builds its own Desk, so no session or window
 * carries over to the next.
 */
#include "core/chat/chat_groups.h"
#include "features/home/home_screen.h"
#include "features/people/groups.h"
#include "features/people/people_screen.h"
#include "features/people/person_picker.h"
#include "features/people/person_profile.h"
#include "features/people/presence_editor.h"
#include "features/people/profile_screen.h"
#include "features/people/record_links.h"
#include "features/people/saved_screen.h"
#include "features/people/share_intake.h"
#include "people_fixture.h"
#include "test_registry.h"
#include "ui/barcode_scanner.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QAbstractButton>
#include <QAccessible>

using people_testing::Desk;

namespace {

// The window each screen opens in: a dialog of its own, or a modal sheet over the main window.
QWidget *shownWindow(const QWidget *main) {
    // Null while no dialog is visible, which lets callers poll with it. With several dialogs open,
    // the last one in Qt's list wins.
    QWidget *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != main && top->isVisible() && qobject_cast<QDialog *>(top)) found = top;
    }
    return found;
}

// The controls a keyboard user reaches with Tab that assistive technology cannot name, as
// "class objectName".
QStringList unnamedControls(QWidget *window) {
    QStringList unnamed;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Tab focus is tested as a bit because the strong and wheel policies include it; a control
        // with click focus alone is skipped. Visibility is taken relative to the window, so
        // controls on a hidden page do not count.
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // A widget with no accessible interface at all is reported too, and a name made only of
        // spaces counts as empty.
        if (accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty()) continue;
        unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    }
    return unnamed;
}

} // namespace

class PeopleFocusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every people screen opens with the keyboard focus where the user types (the search or first
    // field; inside the screen when it has none), and every control Tab reaches has a name.
    void screensOpenFocusedAndNamed_data() {
        // Each value in this column must match a branch of the chain in the test: a row without
        // one opens nothing, and the wait for a window then times out.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("typed"); // the input that takes the focus; empty: any control of the screen
        QTest::newRow("directory") << "directory" << "peopleSearch";
        QTest::newRow("saved messages") << "saved" << "savedSearch";
        QTest::newRow("my profile") << "profile" << "";
        QTest::newRow("code scanner") << "scanner" << "scannerEntry";
        QTest::newRow("person picker") << "picker" << "pickerSearch";
        QTest::newRow("presence editor") << "presence" << "presenceStatus";
        QTest::newRow("person profile") << "person" << "";
        QTest::newRow("group settings") << "group" << "groupName";
        QTest::newRow("group members") << "members" << "";
        QTest::newRow("open groups") << "open groups" << "";
        QTest::newRow("share intake") << "share" << "shareSearch";
        QTest::newRow("record links") << "records" << "recordSearch";
    }
    void screensOpenFocusedAndNamed() {
        QFETCH(QString, screen);
        QFETCH(QString, typed);
        Desk desk;
        // Qt reports a focus widget only for the active window, so activation is awaited here and
        // again for the opened dialog before the focus is read.
        QVERIFY(QTest::qWaitForWindowActive(&desk.window));
        Session &session = *desk.session;
        QWidget *context = &desk.window;
        // Wraps a bare screen in a modal for the branches that construct the widget themselves;
        // the other branches call functions that open their own window. The builders refer to the
        // session, which the desk keeps for the whole test.
        const auto sheet = [context](std::function<QWidget *()> builder) {
            async::spawn(navigation::showOrvelModalAny(context, builder, {.width = 920, .height = 660}));
        };
        if (screen == QLatin1String("directory")) {
            sheet([&session] { return new PeopleScreen(session); });
        } else if (screen == QLatin1String("saved")) {
            sheet([&session] { return new SavedScreen(session); });
        } else if (screen == QLatin1String("profile")) {
            sheet([&session] { return new ProfileScreen(session); });
        } else if (screen == QLatin1String("scanner")) {
            sheet([] { return new BarcodeScannerScreen(BarcodeScannerScreen::qrSignIn()); });
        } else if (screen == QLatin1String("picker")) {
            async::spawn(chat_people::choosePerson(context, session, std::nullopt));
        } else if (screen == QLatin1String("presence")) {
            async::spawn(chat_people::editPresence(context, session));
        } else if (screen == QLatin1String("person")) {
            async::spawn(chat_people::showPerson(context, session, 3));
        } else if (screen == QLatin1String("group")) {
            // The group editor takes the conversation's data rather than its id, so it is fetched
            // first; the members branch passes the id 103 alone.
            const Json reply = testing_support::wait(session.client().request(chat_groups::conversationPath(103)));
            async::spawn(chat_groups::editGroup(context, session, JsonValues(reply).obj("conversation")));
        } else if (screen == QLatin1String("members")) {
            async::spawn(chat_groups::manageMembers(context, session, 103));
        } else if (screen == QLatin1String("open groups")) {
            async::spawn(chat_groups::browseGroups(context, session));
        } else if (screen == QLatin1String("share")) {
            async::spawn(share_intake::chooseShareDestination(context, *desk.signedIn.auth,
                                                              share_intake::payloadFromFiles({}, QStringLiteral("Hi"))));
        } else if (screen == QLatin1String("records")) {
            async::spawn(record_links::linkChatRecord(context, session, 103, true));
        }
        QWidget *window = nullptr;
        // The assignment sits inside the polled expression, so each retry looks again and the
        // window found last stays in the variable. The extra parentheses mark it as intended.
        QTRY_VERIFY((window = shownWindow(&desk.window)));
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Loading may rebuild the content; the focus must stay (or come back) where it belongs.
        QVERIFY(testing_support::waitUntilAnswered(session.client().httpClient()));
        drainEvents();
        QWidget *focused = QApplication::focusWidget();
        // Describes the focused widget for the failure messages as class, object name and parent's
        // object name. It is taken once, before the checks below, so it tells where the focus was
        // at this point.
        const QString where = focused ? QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') +
                                            focused->objectName() + QStringLiteral(" in ") +
                                            (focused->parentWidget() ? focused->parentWidget()->objectName() : QString())
                                      : QStringLiteral("nothing");
        // The table names the OrvelInput, but the keyboard focus is held by the field inside it,
        // so that is what gets compared. Polling allows for focus that arrives late.
        if (!typed.isEmpty()) {
            auto *input = window->findChild<OrvelInput *>(typed);
            QVERIFY(input);
            QTRY_VERIFY2(QApplication::focusWidget() == input->field(), qPrintable(QStringLiteral("focus on ") + where));
        } else {
            // A widget is not its own ancestor, so focus resting on the dialog itself fails as
            // well; it has to be on something inside.
            QVERIFY2(focused && window->isAncestorOf(focused), qPrintable(QStringLiteral("focus on ") + where));
        }
        const QStringList unnamed = unnamedControls(window);
        // The names are joined so that one failure lists all the unnamed controls of the screen.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // Reached only when the checks pass, since a failed one returns early; the Desk destructor
        // then rejects whatever dialog is still visible.
        if (auto *dialog = qobject_cast<QDialog *>(window)) dialog->reject();
    }

    // The Me page's entries open the user's profile, the presence editor and the code scanner.
    void mePageEntriesOpenTheScreens_data() {
        // The first column is the object name of the button on the page, the second that of the
        // screen it must open.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("screen");
        QTest::newRow("My profile and business card") << "myProfile" << "profileScreen";
        QTest::newRow("Availability and status") << "availability" << "presenceEditor";
        QTest::newRow("Scan QR code") << "scanQrCode" << "barcodeScanner";
    }
    void mePageEntriesOpenTheScreens() {
        QFETCH(QString, entry);
        QFETCH(QString, screen);
        Desk desk;
        // The screen gets plain pointers into the desk. Desk declares its window after the
        // sign-in, so the window and the widgets under it are destroyed first.
        auto *home = new HomeScreen({.session = desk.session, .auth = desk.signedIn.auth.get()});
        desk.window.layout()->addWidget(new Navigator(home, &desk.window));
        home->setPage(home::MePage);
        QAbstractButton *button = nullptr;
        // The button is looked up again on each retry, and the null test comes before the
        // visibility test, so a page that is not built yet just means another try.
        QTRY_VERIFY((button = home->findChild<QAbstractButton *>(entry)) && button->isVisible());
        button->click();
        QWidget *window = nullptr;
        // The expected name may belong to the dialog itself or to a widget within it, so both are
        // accepted.
        QTRY_VERIFY((window = shownWindow(&desk.window)) && (window->objectName() == screen || window->findChild<QWidget *>(screen)));
        if (auto *dialog = qobject_cast<QDialog *>(window)) dialog->reject();
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// and it has to come after the class.
ORVEL_TEST(PeopleFocusTest)
#include "people_focus_test.moc"

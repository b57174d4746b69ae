// Mail rules and mailbox connection as a user meets them, signed in as demo to the local test
// workspace: the rules list under the model tester, the dialog closed by a click outside it (and its
// editor not), a rule stored off that opens off and stays off
// when saved, a new rule from the vocabulary saved once, an incomplete rule refused without a
// request, moves and toggles; the connection form's providers and ports, the provider set up in
// the browser, a port outside 1-65535 refused without a request, and a connected mailbox that
// closes the form and joins the rail.

#include "core/account/session.h"
#include "core/mail/mail_connect.h"
#include "core/mail/mail_module.h"
#include "core/mail/mail_rules.h"
#include "features/mail/mail_connect_screen.h"
#include "features/mail/mail_rules_dialog.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

using testing_support::wait;
using namespace std::chrono_literals;

namespace {

// Drives the rules dialog, its editor and the connection form as live widgets, and checks both
// what they show and which requests the workspace server recorded. Each test builds its own
// Account, whose request log starts empty, so the counts hold what the test itself caused. Work
// handed back as a task is finished with wait(), while results that come through the event loop
// are polled with the QTRY macros. A task that lasts as long as a dialog is kept aside and awaited
// after the dialog has been told to close.
const QString kRules = QStringLiteral("/api/v1/mail/mailboxes/1/rules");

// Members are destroyed in reverse order, so the window and its children go before the sign-in and
// the server they use. The session pointer refers to what signIn() returned and is not owned here.
struct Account {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;

    Account() {
        session = &signedIn.signIn(workspace);
        window.resize(1200, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.show();
        // Comes last so that the requests of signing in do not count in the tests.
        workspace.server.clearRequests();
    }
    // Asks the server again at each call, so a mailbox connected in the meantime is in the answer.
    // Each call also adds a request to the log.
    Json mailboxes() {
        return wait(session->client().request(QStringLiteral("/api/v1/mail/rail")))["mailboxes"];
    }
};

// Several widgets can share an object name, so the first one not hidden within root wins.
// isVisibleTo() ignores whether root itself is on screen; null means that all matches are hidden
// or there is none.
template <typename T> T *visibleChild(QWidget *root, const QString &name) {
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisibleTo(root)) return child;
    }
    return nullptr;
}

// The editor is looked for among the top-level windows and a hidden one is passed over, so null
// means that no editor is showing. Callers ask again on each poll instead of keeping the pointer.
MailRuleEditDialog *openEditor() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *editor = qobject_cast<MailRuleEditDialog *>(widget); editor && editor->isVisible()) return editor;
    }
    return nullptr;
}

QStringList names(const QAbstractItemModel &model) {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row) list << model.index(row, 0).data().toString();
    return list;
}

} // namespace

class MailRulesConnectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rulesListAndActions() {
        Account account;
        MailRulesDialog dialog(&account.window, *account.session, account.mailboxes());
        // Checks the model's signals and indexes at each change and reports a broken model rule as
        // a test failure. It is attached before show() so that changes after it are watched too.
        QAbstractItemModelTester tester(&dialog.rules().model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialog.show();
        QTRY_COMPARE(dialog.list()->model()->rowCount(), 3);
        QVERIFY(dialog.newRuleButton()->isEnabled());
        QCOMPARE(dialog.rules().model().index(1).data(MailRulesModel::SummaryRole).toString(),
                 QStringLiteral("Disabled · Applied 3 times"));
        QVERIFY(!dialog.rules().model().index(1).data(Qt::AccessibleTextRole).toString().isEmpty());
        // The first two rules swap places: "Receipts to Projects" goes to row 1 and "Star the team
        // lead", the disabled one, comes up to row 0. The awaited action has already updated the
        // model, so the order is compared without polling.
        wait(dialog.action(dialog.rules().model().rule(0), QStringLiteral("down")));
        QCOMPARE(names(dialog.rules().model()), (QStringList{"Star the team lead", "Receipts to Projects", "Newsletters read"}));
        // Row 0 is read again after the move, so this toggles the rule that was disabled at row 1.
        // Its count of 3 stays and only the state changes, from Disabled to Active.
        wait(dialog.action(dialog.rules().model().rule(0), QStringLiteral("toggle")));
        QCOMPARE(dialog.rules().model().index(0).data(MailRulesModel::SummaryRole).toString(),
                 QStringLiteral("Active · Applied 3 times"));
    }

    // A rule row's painted "Rule actions" button has its name: the tooltip over it, and an action
    // of the row for assistive technology that opens the menu.
    void ruleActionsAreNamed() {
        Account account;
        MailRulesDialog dialog(&account.window, *account.session, account.mailboxes());
        dialog.show();
        QTRY_COMPARE(dialog.list()->model()->rowCount(), 3);
        MailRuleList *list = dialog.list();
        const QModelIndex first = list->model()->index(0, 0);
        // The button is painted, not a widget, so its place is worked out from the row's
        // rectangle, in viewport coordinates. The rows must be there first, or the rectangle would
        // be empty.
        const QRect button = MailRuleDelegate::menuRect(list->visualRect(first));
        // Sent straight to the viewport, which stands in for a pointer resting on the button. The
        // event needs the same point twice, in viewport and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, button.center(), list->viewport()->mapToGlobal(button.center()));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Rule actions"));
        QToolTip::hideText();

        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(list)->child(0);
        QVERIFY(row && row->actionInterface());
        QCOMPARE(row->text(QAccessible::Name), first.data(Qt::AccessibleTextRole).toString());
        QCOMPARE(row->actionInterface()->actionNames(),
                 (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Rule actions")}));
        QStringList entries;
        // The menu runs its own loop: read it and close it from inside.
        QTimer::singleShot(0, &dialog, [&entries] {
            // Without an open menu the list stays empty and the comparison after the action fails.
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction *action : menu->actions()) entries << action->text();
            menu->close();
        });
        // Returns only when the menu has closed, so the timer that closes it has to be queued
        // before this call. "Disable" among the entries also shows that the first rule is active.
        row->actionInterface()->doAction(QStringLiteral("Rule actions"));
        QCOMPARE(entries, (QStringList{"Edit", "Disable", "Move up", "Move down", "Delete"}));
    }

    // The rules dialog closes on a click on the dimmed page; its editor, which holds typed work,
    // keeps it open meanwhile and is not closed by the click either.
    void rulesDialogClosesOnAClickOutside() {
        Account account;
        // This task ends with the dialog, so it is held here; waiting for it now would block
        // before the clicks.
        auto closing = mail_rules_dialog::mailRules(&account.window, *account.session, account.mailboxes());
        // Becomes null if the dialog is deleted, so the later check can accept a dialog that is
        // hidden or gone.
        QPointer<MailRulesDialog> dialog;
        QTRY_VERIFY((dialog = account.window.findChild<MailRulesDialog *>()) && dialog->isVisible());
        QTRY_VERIFY(dialog->newRuleButton()->isEnabled());
        QWidget *barrier = OverlayLayer::of(&account.window)->barrier();
        QVERIFY(barrier && barrier->isVisible());
        dialog->newRuleButton()->click();
        QTRY_VERIFY(openEditor());
        // The corner of the barrier lies outside the centred dialog. The same click is sent again
        // below, and only the editor's absence differs between the two.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(openEditor());
        QVERIFY(dialog && dialog->isVisible());
        // Ends the editor without saving, which leaves the rules dialog alone over the barrier.
        openEditor()->reject();
        QTRY_VERIFY(!openEditor());
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        wait(std::move(closing));
        QTRY_VERIFY(!OverlayLayer::of(&account.window)->barrierShown());
    }

    // A rule stored with is_active and stop_processing 0 opens with both unchecked and is saved so.
    void storedOffRuleStaysOff() {
        Account account;
        MailRulesDialog dialog(&account.window, *account.session, account.mailboxes());
        dialog.show();
        QTRY_COMPARE(dialog.list()->model()->rowCount(), 3);
        // The task runs until the editor closes, so it is kept and awaited after saving.
        auto editing = dialog.action(dialog.rules().model().rule(1), QStringLiteral("edit"));
        MailRuleEditDialog *editor = nullptr;
        QTRY_VERIFY((editor = openEditor()));
        QVERIFY(!editor->findChild<QCheckBox *>(QStringLiteral("mailRuleActive"))->isChecked());
        QVERIFY(!editor->findChild<QCheckBox *>(QStringLiteral("mailRuleStop"))->isChecked());
        // Nothing is edited before saving, so the request shows exactly what the editor read from
        // the stored rule.
        editor->saveButton()->click();
        wait(std::move(editing));
        const auto patches = account.workspace.server.requests("PATCH", QStringLiteral("/api/v1/mail/rules/502"));
        QCOMPARE(patches.size(), 1);
        // The fallback is true, so a field left out of the request fails here just as a wrong
        // value does.
        QCOMPARE(patches[0].json.value("is_active", true), false);
        QCOMPARE(patches[0].json.value("stop_processing", true), false);
        QCOMPARE(dialog.rules().model().index(1).data(MailRulesModel::SummaryRole).toString(),
                 QStringLiteral("Disabled · Applied 3 times"));
    }

    void newRuleFromTheVocabulary() {
        Account account;
        MailRulesDialog dialog(&account.window, *account.session, account.mailboxes());
        dialog.show();
        // click() does nothing on a disabled button, so the test first waits until the dialog
        // offers new rules.
        QTRY_VERIFY(dialog.newRuleButton()->isEnabled());
        dialog.newRuleButton()->click();
        MailRuleEditDialog *editor = nullptr;
        QTRY_VERIFY((editor = openEditor()));
        QVERIFY(editor->findChild<QCheckBox *>(QStringLiteral("mailRuleActive"))->isChecked());
        QVERIFY(editor->findChild<QCheckBox *>(QStringLiteral("mailRuleStop"))->isChecked());
        // Incomplete: its sentence, nothing sent.
        editor->saveButton()->click();
        auto *notice = editor->findChild<Notice *>(QStringLiteral("mailRuleError"));
        QTRY_COMPARE(notice->message(), mail_rules::incompleteMessage());
        // The refusal is already on show at this point, so a request sent along with it would be
        // in the log.
        QVERIFY(account.workspace.server.requests("POST", kRules).isEmpty());
        // The first action kind of the vocabulary offers the mailbox's folders.
        QVERIFY(editor->findChild<QWidget *>(QStringLiteral("mailRuleFolder")));
        editor->findChild<OrvelInput *>(QStringLiteral("mailRuleName"))->setText(QStringLiteral("Receipts"));
        auto *value = editor->findChild<OrvelInput *>(QStringLiteral("mailRuleValue"));
        // Typed as key presses into the inner line edit, with a space on each side. The request is
        // expected to hold "shop", so the value is trimmed on its way to the server.
        QTest::keyClicks(value->findChild<QLineEdit *>(), QStringLiteral(" shop "));
        editor->saveButton()->click();
        QTRY_VERIFY(!openEditor());
        const auto posts = account.workspace.server.requests("POST", kRules);
        QCOMPARE(posts.size(), 1);
        QVERIFY(!posts[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(posts[0].json["conditions"][0].value("value", std::string()), std::string("shop"));
        // The test never picks an action, so this type comes from the kind the editor starts with.
        QCOMPARE(posts[0].json["actions"][0].value("type", std::string()), std::string("move_to_folder"));
        QTRY_COMPARE(dialog.list()->model()->rowCount(), 4);
    }

    void connectionForm() {
        Account account;
        MailConnectScreen form(*account.session, &account.window);
        QUrl opened;
        // Takes the place of the real browser: the address is kept for the comparison below and
        // true reports it as opened.
        form.setUrlOpener([&opened](const QUrl &url) {
            opened = url;
            return true;
        });
        form.show();
        QTRY_COMPARE(form.form().providers().size(), size_t(3));
        // value(0) gives an empty request when none was recorded, so a missing request fails the
        // comparison instead of reading past the list. The query shows that providers are first
        // asked for with an empty address.
        QCOMPARE(account.workspace.server.requests("GET", QStringLiteral("/api/v1/mail/providers")).value(0).query,
                 QStringLiteral("address="));
        QCOMPARE(form.findChild<OrvelInput *>(QStringLiteral("mailConnectImapPort"))->text(), QStringLiteral("993"));
        QCOMPARE(form.findChild<OrvelInput *>(QStringLiteral("mailConnectSmtpPort"))->text(), QStringLiteral("465"));

        // The provider this form cannot connect: set up in the browser instead.
        form.form().choose(2);
        // Looks for a button that is not hidden, because the form may keep the submit button and
        // merely hide it.
        QVERIFY(!visibleChild<OrvelButton>(&form, QStringLiteral("mailConnectSubmit")));
        auto *setup = visibleChild<OrvelButton>(&form, QStringLiteral("mailConnectOpenSetup"));
        QVERIFY(setup);
        setup->click();
        QCOMPARE(opened, QUrl(account.workspace.base() + QStringLiteral("/mail/connect")));
        form.form().choose(0);
        QVERIFY(visibleChild<OrvelButton>(&form, QStringLiteral("mailConnectSubmit")));

        form.findChild<OrvelInput *>(QStringLiteral("mailConnectAddress"))->setText(QStringLiteral("ann@example.com"));
        form.findChild<OrvelInput *>(QStringLiteral("mailConnectPassword"))->setText(QStringLiteral("secret"));
        form.findChild<OrvelInput *>(QStringLiteral("mailConnectImapHost"))->setText(QStringLiteral("mail.example.com"));
        auto *port = form.findChild<OrvelInput *>(QStringLiteral("mailConnectImapPort"));
        auto *error = form.findChild<Notice *>(QStringLiteral("mailConnectError"));
        // One below the range, one above it (65535 + 1), and a text that is no number.
        for (const QString &bad : {QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral("imap")}) {
            port->setText(bad);
            form.findChild<OrvelButton *>(QStringLiteral("mailConnectTest"))->click();
            QTRY_COMPARE(error->message(), mail_connect::invalidMessage());
        }
        // Checked once after the loop, so it covers all three refused ports.
        QVERIFY(account.workspace.server.requests("POST", QStringLiteral("/api/v1/mail/test-connection")).isEmpty());
        port->setText(QStringLiteral("993"));
        form.findChild<OrvelButton *>(QStringLiteral("mailConnectTest"))->click();
        auto *information = form.findChild<Notice *>(QStringLiteral("mailConnectInformation"));
        QTRY_COMPARE(information->message(), QStringLiteral("Signed in to mail.example.com as ann@example.com."));
        QVERIFY(!error->isVisible());
    }

    // In a window too short for the whole form, the result of "Find server settings" or "Test
    // connection", which stands under every field, is scrolled into sight.
    void connectionResultsComeIntoSight_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("notice");
        // The last two rows press the same button and differ in the port alone: 993 leads to the
        // information notice, 0 to the error notice.
        QTest::newRow("find server settings") << "mailConnectFind" << "993" << "mailConnectInformation";
        QTest::newRow("a tested connection") << "mailConnectTest" << "993" << "mailConnectInformation";
        QTest::newRow("a refused form") << "mailConnectTest" << "0" << "mailConnectError";
    }
    void connectionResultsComeIntoSight() {
        QFETCH(QString, button);
        QFETCH(QString, port);
        QFETCH(QString, notice);
        Account account;
        // The window is the parent, so a check that leaves the test early still has the form
        // deleted.
        auto *form = new MailConnectScreen(*account.session, &account.window);
        form->setGeometry(0, 0, 560, 360);
        form->show();
        QTRY_COMPARE(form->form().providers().size(), size_t(3));
        form->findChild<OrvelInput *>(QStringLiteral("mailConnectAddress"))->setText(QStringLiteral("cy@orvel.test"));
        form->findChild<OrvelInput *>(QStringLiteral("mailConnectPassword"))->setText(QStringLiteral("secret"));
        form->findChild<OrvelInput *>(QStringLiteral("mailConnectImapHost"))->setText(QStringLiteral("mail.orvel.test"));
        form->findChild<OrvelInput *>(QStringLiteral("mailConnectImapPort"))->setText(port);
        auto *shown = form->findChild<Notice *>(notice);
        // Hidden at first, so its later appearance is the result of the click.
        QVERIFY(!shown->isVisible());
        form->findChild<OrvelButton *>(button)->click();
        QTRY_VERIFY(shown->isVisible() && !shown->message().isEmpty());
        // isVisible() stays true for a widget scrolled out of view. The visible region is clipped
        // by the parents, so it is empty until the notice has been scrolled in.
        QTRY_VERIFY(!shown->visibleRegion().isEmpty());
        // A notice 60 pixels high must show at least 24 of them, one 18 pixels high all 18.
        QVERIFY(shown->visibleRegion().boundingRect().height() >= qMin(shown->height(), 24));
        delete form;
    }

    void connectJoinsTheRail() {
        Account account;
        auto connecting = mail_connect_screen::connectMailbox(&account.window, *account.session);
        MailConnectScreen *form = nullptr;
        // The form may sit inside the main window or in a top-level window of its own, so both
        // places are searched at each poll, and either search sets the pointer.
        QTRY_VERIFY((form = account.window.window()->findChild<MailConnectScreen *>()) ||
                    [&form] {
                        for (QWidget *widget : QApplication::topLevelWidgets()) {
                            if ((form = widget->findChild<MailConnectScreen *>())) return true;
                        }
                        return false;
                    }());
        QTRY_COMPARE(form->form().providers().size(), size_t(3));
        form->findChild<OrvelInput *>(QStringLiteral("mailConnectAddress"))->setText(QStringLiteral("cy@orvel.test"));
        form->findChild<OrvelButton *>(QStringLiteral("mailConnectFind"))->click();
        // The host is filled in by the server's answer, so the form is submitted only after it has
        // arrived.
        QTRY_COMPARE(form->findChild<OrvelInput *>(QStringLiteral("mailConnectImapHost"))->text(), QStringLiteral("mail.orvel.test"));
        form->findChild<OrvelInput *>(QStringLiteral("mailConnectPassword"))->setText(QStringLiteral("secret"));
        form->findChild<OrvelButton *>(QStringLiteral("mailConnectSubmit"))->click();
        // The task yields true for a connected mailbox, and it ends only once the form is done.
        QVERIFY(wait(std::move(connecting)));
        const auto sent = account.workspace.server.requests("POST", QStringLiteral("/api/v1/mail/connect"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        bool joined = false;
        // The rail is asked for anew here, so the address must come from the server and not from
        // the form.
        for (const Json &mailbox : account.mailboxes()) joined = joined || mailbox.value("address", std::string()) == "cy@orvel.test";
        QVERIFY(joined);
    }
};

ORVEL_TEST(MailRulesConnectTest)
#include "mail_rules_connect_test.moc"

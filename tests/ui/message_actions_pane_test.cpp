// A message's actions in a real chat pane on the local test workspace, as a user meets them: every
// action of the catalogue from the hover toolbar and from the context menu, optimistic writes that
// show at once, roll back with one line on a refusal and stay after the pane reopens (as each
// signed-in user sees them), forwarding and deleting several selected messages, the pinned and
// scheduled panels, and the cards over reactions and receipts.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/drafts.h"
#include "core/chat/message_actions.h"
#include "core/chat/message_model.h"
#include "core/chat/message_translation.h"
#include "core/net/api_client.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/desktop_message_hover.h"
#include "features/chat/forward_dialog.h"
#include "features/chat/message_actions_view.h"
#include "features/chat/message_hover_cards.h"
#include "features/chat/chat_message_delegate.h"
#include "features/chat/message_tile_binding.h"
#include "features/chat/reaction_details.h"
#include "features/chat/read_receipts.h"
#include "features/people/chat_panel.h"
#include "features/people/person_profile.h"
#include "features/people/row_list.h"
#include "core/people/json_rows_model.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/anchored_message_list.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/emoji_picker.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAccessible>
#include <QApplication>
#include <QToolTip>
#include <QHelpEvent>
#include <QWheelEvent>
#include <QClipboard>
#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

constexpr int64_t kDesign = 104; // the demo user, Lina Park
constexpr int64_t kTeam = 103;   // the product team's group, where sam is a member too

QString messagePath(int64_t id, const QString &rest = {}) {
    return QStringLiteral("/api/v1/chat/messages/") + QString::number(id) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
}

// A signed-in window with one chat pane, on the local test workspace.
struct PaneWindow {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    Session *session = nullptr;
    QPointer<ChatPane> pane;
    int64_t conversation = kDesign;

    explicit PaneWindow(int64_t conversationId = kDesign) : conversation(conversationId) {
        session = &signedIn.signIn(workspace);
        window.resize(1100, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Opens the pane (again) on the session and waits for its messages and what the user may do.
    ChatPane *open(Session *as = nullptr) {
        delete pane.data();
        Session &account = as ? *as : *session;
        pane = new ChatPane(account, {.conversation = {{"id", conversation}}}, &window);
        window.layout()->addWidget(pane);
        pane->show();
        testing_support::waitUntil(
            [this] {
                const Resource *messages = pane->controller()->paging().messages();
                return messages && messages->data() && !messages->loading() &&
                       pane->controller()->model()->rowCount() > 0 &&
                       JsonValues(pane->controller()->conversation()).flag("can_post");
            },
            "the pane's messages and a conversation the user may post in", std::chrono::seconds(10));
        drainEvents();
        return pane;
    }

    // Posts a message (as the signed-in user) and returns its id.
    int64_t post(const QString &body, Session *as = nullptr) {
        Json sent = wait((as ? as : session)->client().request(
            QStringLiteral("/api/v1/chat/conversations/%1/messages").arg(conversation),
            {.method = QStringLiteral("POST"), .body = Json{{"body", body.toStdString()}}}));
        return JsonValues(JsonValues(sent).obj("message")).number("id");
    }
    // Schedules a message for tomorrow.
    void schedule(const QString &body) {
        wait(session->client().request(
            QStringLiteral("/api/v1/chat/conversations/%1/scheduled").arg(conversation),
            {.method = QStringLiteral("POST"),
             .body = Json{{"body", body.toStdString()},
                          {"scheduled_at", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODateWithMs).toStdString()}}}));
    }
    int64_t postPoll(const QString &question) {
        Json sent = wait(session->client().request(
            QStringLiteral("/api/v1/chat/conversations/%1/polls").arg(conversation),
            {.method = QStringLiteral("POST"),
             .body = Json{{"question", question.toStdString()}, {"options", {"Yes", "No"}}, {"multiple", false}}}));
        return JsonValues(JsonValues(sent).obj("message")).number("id");
    }
    void react(int64_t id, const char *emoji, Session *as = nullptr) {
        wait((as ? as : session)->client().request(messagePath(id, QStringLiteral("reactions")),
                                                    {.method = QStringLiteral("POST"), .body = Json{{"emoji", emoji}}}));
    }

    MessageModel &model() const { return *pane->controller()->model(); }
    Json shown(int64_t id) const {
        const int row = model().rowOfId(id);
        return row < 0 ? Json::object() : model().message(row);
    }
    int requests(const QByteArray &method, const QString &path) const {
        return static_cast<int>(workspace.server.requests(method, path).size());
    }
    MessageActionsView *actions() const { return pane->findChild<MessageActionsView *>(); }

    // The row of the message, brought into view; its rectangle in the list's viewport.
    QRect rowOf(int64_t id) const {
        AnchoredMessageList *list = pane->list();
        const QModelIndex index = model().index(model().rowOfId(id));
        list->setCurrentIndex(index);
        list->layoutNow();
        return list->rowRect(index);
    }
    // The pointer rests on the message: its toolbar.
    DesktopMessageHover *hover(int64_t id) {
        QWidget *viewport = pane->list()->viewport();
        const QPoint at = rowOf(id).center();
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return window.findChild<DesktopMessageHover *>(QStringLiteral("message-toolbar-") + QString::number(id));
    }
    // A right click on the message: its menu of actions.
    QMenu *contextMenu(int64_t id) {
        QWidget *viewport = pane->list()->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, rowOf(id).center());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, rowOf(id).center());
        QMenu *shown = nullptr;
        testing_support::waitUntil(
            [&] {
                for (QMenu *menu : viewport->findChildren<QMenu *>()) {
                    if (menu->isVisible()) shown = menu;
                }
                return shown != nullptr;
            },
            "the message's context menu", std::chrono::seconds(2));
        return shown;
    }
};

// Chooses the entry of a shown menu as a click does: the menu closes, then the entry runs. (A
// synthetic click right after a popup opens is not always taken by the menu.)
bool choose(QMenu *menu, const QString &label) {
    if (!menu || !menu->isVisible()) return false;
    for (QAction *action : menu->actions()) {
        if (action->text() != label || !action->isEnabled()) continue;
        QPointer<QAction> chosen(action);
        menu->close();
        if (chosen) chosen->trigger();
        return true;
    }
    return false;
}

QStringList labels(const QMenu *menu) {
    QStringList out;
    if (menu) {
        for (const QAction *action : menu->actions()) out << action->text();
    }
    return out;
}

template <typename Dialog>
Dialog *openDialog(QWidget &window, const QString &name = {}) {
    Dialog *found = nullptr;
    const QByteArray what = "a visible " + QByteArray(Dialog::staticMetaObject.className()) + ' ' + name.toUtf8();
    testing_support::waitUntil(
        [&] {
            for (Dialog *dialog : window.findChildren<Dialog *>(name)) {
                if (dialog->isVisible()) found = dialog;
            }
            return found != nullptr;
        },
        what.constData(), std::chrono::seconds(5));
    return found;
}

enum class Via { toolbar, menu };

} // namespace

Q_DECLARE_METATYPE(Via)

class MessageActionsPaneTest : public QObject {
    Q_OBJECT

private slots:
    // Each action of the catalogue, once from the hover toolbar (its buttons, the React menu or
    // "More actions") and once from the message's context menu, on a message of its own.
    void everyActionRunsFromToolbarAndMenu_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");   // in the context menu and in "More actions"
        QTest::addColumn<QString>("toolbar"); // "button", "more" or the React menu's label
        QTest::newRow("select") << "select" << "Select messages" << "more";
        QTest::newRow("copy") << "copy" << "Copy" << "button";
        QTest::newRow("thread") << "thread" << "Reply in thread" << "button";
        QTest::newRow("quote") << "quote" << "Quote reply" << "button";
        QTest::newRow("save") << "save" << "Save message" << "button";
        QTest::newRow("forward") << "forward" << "Forward" << "more";
        QTest::newRow("readers") << "readers" << "Read status" << "more";
        QTest::newRow("reactors") << "reactors" << "Who reacted" << "more";
        QTest::newRow("translate") << "translate" << "Translate" << "more";
        QTest::newRow("close-poll") << "close-poll" << "Close poll" << "more";
        QTest::newRow("react-picker") << "react-picker" << "More emoji…" << "All emoji…";
        QTest::newRow("like") << "react:👍" << "👍  Like" << "👍  Like";
        QTest::newRow("love") << "react:\u2764\uFE0F" << "\u2764\uFE0F  Love" << "\u2764\uFE0F  Love";
        QTest::newRow("pin") << "pin" << "Pin message" << "button";
        QTest::newRow("edit") << "edit" << "Edit" << "button";
        QTest::newRow("delete") << "delete" << "Delete" << "button";
    }
    void everyActionRunsFromToolbarAndMenu() {
        QFETCH(QString, action);
        QFETCH(QString, label);
        QFETCH(QString, toolbar);
        PaneWindow w;
        // Two messages of the user's for each path; polls for closing; a reaction for "Who reacted".
        const bool poll = action == QLatin1String("close-poll");
        const int64_t first = poll ? w.postPoll(QStringLiteral("Ship on Friday?")) : w.post(QStringLiteral("First target"));
        const int64_t second = poll ? w.postPoll(QStringLiteral("Ship on Monday?")) : w.post(QStringLiteral("Second target"));
        if (action == QLatin1String("reactors")) {
            w.react(first, "🎉");
            w.react(second, "🎉");
        }
        ChatPane *pane = w.open();
        QVERIFY(pane);
        QVERIFY(w.actions());
        QVERIFY(JsonValues(pane->controller()->conversation()).flag("can_post"));
        QVERIFY(w.model().rowOfId(first) >= 0 && w.model().rowOfId(second) >= 0);

        for (const Via via : {Via::toolbar, Via::menu}) {
            const int64_t id = via == Via::toolbar ? first : second;
            const Json before = w.shown(id);
            QVERIFY(!before.empty());
            // Run it.
            if (via == Via::toolbar) {
                DesktopMessageHover *hover = w.hover(id);
                QVERIFY(hover);
                QTRY_VERIFY(hover->isVisible());
                if (toolbar == QLatin1String("button")) {
                    QVERIFY2(hover->button(action), qPrintable(action));
                    QTest::mouseClick(hover->button(action), Qt::LeftButton);
                } else {
                    const bool more = toolbar == QLatin1String("more");
                    QTest::mouseClick(hover->button(more ? QStringLiteral("more-menu") : QStringLiteral("react-menu")), Qt::LeftButton);
                    QMenu *menu = more ? hover->moreMenu() : hover->reactMenu();
                    QTRY_VERIFY(menu->isVisible());
                    const QString offered = labels(menu).join(u',');
                    QVERIFY2(choose(menu, more ? label : toolbar), qPrintable(offered));
                }
            } else {
                QMenu *menu = w.contextMenu(id);
                QVERIFY(menu);
                const QString offered = labels(menu).join(u',');
                QVERIFY2(choose(menu, label), qPrintable(offered));
            }

            // What the user sees of it.
            if (action == QLatin1String("select")) {
                MessageSelectionBar *bar = w.actions()->selectionBar();
                QTRY_VERIFY(bar && bar->isVisible());
                QCOMPARE(bar->count()->text(), QStringLiteral("1 selected"));
                QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
                QTRY_VERIFY(!w.actions()->selectionBar());
            } else if (action == QLatin1String("copy")) {
                QTRY_COMPARE(QGuiApplication::clipboard()->text(), JsonValues(before).text("body"));
            } else if (action == QLatin1String("thread")) {
                QTRY_VERIFY(pane->threadPane());
                QCOMPARE(pane->threadPane()->controller()->parentId(), std::optional<int64_t>(id));
                pane->closeThread();
                QTRY_VERIFY(!pane->threadPane());
            } else if (action == QLatin1String("quote")) {
                QTRY_VERIFY(pane->quotePreview());
                QCOMPARE(JsonValues(*pane->controller()->draft()->quote()).number("id"), id);
                pane->controller()->draft()->setQuote(std::nullopt);
            } else if (action == QLatin1String("save") || action == QLatin1String("pin") || action.startsWith(u"react:")) {
                const QString path = messagePath(id, action.startsWith(u"react:") ? QStringLiteral("reactions") : action);
                const auto state = [action](const Json &message) -> QString {
                    if (!action.startsWith(u"react:")) return QString::number(JsonValues(message).flag(action == u"save" ? "saved" : "pinned"));
                    return QString::fromStdString(json::dump(JsonValues(message).value("reactions")));
                };
                QVERIFY(state(w.shown(id)) != state(before)); // at once
                QTRY_COMPARE(w.requests("POST", path), 1);
                QTRY_VERIFY(!pane->controller()->hasOverride(id));
                QVERIFY(state(w.shown(id)) != state(before)); // confirmed
            } else if (action == QLatin1String("react-picker")) {
                auto *picker = openDialog<EmojiPicker>(w.window);
                QVERIFY(picker);
                wait(picker->choose(QStringLiteral("🔥")));
                QTRY_VERIFY(JsonValues(w.shown(id)).list("reactions").size() == 1);
                QCOMPARE(JsonValues(w.shown(id)).list("reactions")[0].value("emoji", ""), std::string("🔥"));
                QTRY_VERIFY(!pane->controller()->hasOverride(id));
            } else if (action == QLatin1String("forward")) {
                QPointer<ForwardDialog> dialog = openDialog<ForwardDialog>(w.window);
                QVERIFY(dialog);
                QTRY_VERIFY(dialog->inbox()->data());
                dialog->setTicked(102, true);
                dialog->setTicked(105, true);
                QTest::mouseClick(dialog->forwardButton(), Qt::LeftButton);
                QTRY_COMPARE(w.requests("POST", messagePath(id, QStringLiteral("forward"))), 2);
                QTRY_VERIFY(!dialog);
            } else if (action == QLatin1String("readers")) {
                auto *dialog = openDialog<QDialog>(w.window, QStringLiteral("readStatusDialog"));
                QVERIFY(dialog);
                auto *panel = dialog->findChild<ReadStatusPanel *>();
                QTRY_VERIFY(panel->content()->isVisible());
                QVERIFY(panel->content()->countLine().endsWith(QStringLiteral(" have seen this message")));
                // The members with their avatars (the headings without).
                JsonRowsModel *members = panel->content()->members();
                QVERIFY(members->rowCount() > 1);
                QCOMPARE(members->index(0).data(JsonRowsModel::AvatarNameRole).toString(), QString());
                QCOMPARE(members->index(1).data(JsonRowsModel::AvatarNameRole).toString(), members->lookAt(1).title);
                dialog->reject();
            } else if (action == QLatin1String("reactors")) {
                auto *dialog = openDialog<QDialog>(w.window, QStringLiteral("reactionsDialog"));
                QVERIFY(dialog);
                auto *panel = dialog->findChild<ReactionPanel *>();
                QTRY_COMPARE(panel->tabLabels(), (QStringList{"All 1", "🎉 1"}));
                QCOMPARE(panel->rows().size(), 1);
                dialog->reject();
            } else if (action == QLatin1String("translate")) {
                QTRY_VERIFY(w.actions()->actions()->translation(id));
                MessageTranslation *translation = w.actions()->actions()->translation(id);
                QTRY_COMPARE(translation->translatedText(), QStringLiteral("(translated) ") + JsonValues(before).text("body"));
                QVERIFY(translation->visible());
            } else if (action == QLatin1String("close-poll")) {
                QTRY_COMPARE(w.requests("POST", QStringLiteral("/api/v1/chat/polls/%1/close")
                                                    .arg(JsonValues(JsonValues(before).obj("poll")).number("id"))), 1);
                QTRY_VERIFY(JsonValues(JsonValues(w.shown(id)).obj("poll")).flag("closed"));
            } else if (action == QLatin1String("edit")) {
                QTRY_VERIFY(pane->controller()->editing());
                QCOMPARE(JsonValues(*pane->controller()->editing()).number("id"), id);
                pane->controller()->setEditing(std::nullopt);
            } else if (action == QLatin1String("delete")) {
                ConfirmDialog *confirm = nullptr;
                QTRY_VERIFY((confirm = ConfirmDialog::openIn(pane)));
                QCOMPARE(confirm->title(), QStringLiteral("Delete message?"));
                QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
                QTRY_COMPARE(w.requests("DELETE", messagePath(id)), 1);
                QTRY_VERIFY(w.shown(id).empty() || JsonValues(w.shown(id)).flag("deleted"));
            } else {
                QFAIL("no check for this action");
            }
            // The pane's one write has ended (a second one while it runs is dropped).
            QTRY_VERIFY(!w.actions()->actions()->deleting());
            QVERIFY2(pane->controller()->errorLine().isEmpty(), qPrintable(pane->controller()->errorLine()));
            // One action, one request: nothing ran twice.
            for (const FakeRequest &request : w.workspace.server.requests()) {
                const bool write = request.method != "GET" && (request.path.startsWith(u"/api/v1/chat/messages/") ||
                                                                request.path.startsWith(u"/api/v1/chat/polls/"));
                if (!write) continue;
                QCOMPARE(w.workspace.server.requests(request.method, request.path).size(),
                         action == QLatin1String("forward") ? 2 : 1);
            }
            w.workspace.server.clearRequests();
        }
    }

    // Saves, pins and reactions show at once, stay after the pane opens again, are what each
    // signed-in user sees of them (a pin is everyone's, a save and a reaction's "mine" one's own),
    // and a refusal takes the change back with the server's one line.
    void optimisticWritesRollBackAndStay_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Via>("via");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("forSam"); // what the other user sees afterwards
        QTest::newRow("save from the toolbar") << "save" << Via::toolbar << "save" << "saved 0";
        QTest::newRow("pin from the menu") << "pin" << Via::menu << "pin" << "pinned 1";
        QTest::newRow("react from the toolbar") << "react:👍" << Via::toolbar << "reactions" << "👍 1 not mine";
    }
    void optimisticWritesRollBackAndStay() {
        QFETCH(QString, action);
        QFETCH(Via, via);
        QFETCH(QString, path);
        QFETCH(QString, forSam);
        PaneWindow w(kTeam);
        const int64_t id = w.post(QStringLiteral("Who sees what"));
        ChatPane *pane = w.open();
        const auto look = [&](const Json &message) -> QString {
            const JsonValues values(message);
            if (action == u"save") return QStringLiteral("saved %1").arg(values.flag("saved"));
            if (action == u"pin") return QStringLiteral("pinned %1").arg(values.flag("pinned"));
            const Json reactions = values.list("reactions");
            if (reactions.empty()) return QStringLiteral("none");
            const JsonValues first(reactions[0]);
            return QStringLiteral("%1 %2 %3").arg(first.text("emoji")).arg(first.number("count")).arg(first.flag("mine") ? "mine" : "not mine");
        };
        const QString before = look(w.shown(id));
        const auto run = [&] {
            if (via == Via::toolbar) {
                DesktopMessageHover *hover = w.hover(id);
                QVERIFY(hover);
                if (action.startsWith(u"react:")) {
                    QTest::mouseClick(hover->button(QStringLiteral("react-menu")), Qt::LeftButton);
                    QTRY_VERIFY(hover->reactMenu()->isVisible());
                    QVERIFY(choose(hover->reactMenu(), QStringLiteral("👍  Like")));
                } else {
                    QTest::mouseClick(hover->button(action), Qt::LeftButton);
                }
            } else {
                QVERIFY(choose(w.contextMenu(id), action == u"pin" ? (JsonValues(w.shown(id)).flag("pinned") ? "Unpin" : "Pin message")
                                                                   : (JsonValues(w.shown(id)).flag("saved") ? "Unsave" : "Save message")));
            }
        };
        run();
        const QString after = look(w.shown(id));
        QVERIFY2(after != before, qPrintable(after)); // shown at once
        QVERIFY(pane->controller()->hasOverride(id));
        QTRY_VERIFY(!pane->controller()->hasOverride(id));
        QCOMPARE(look(w.shown(id)), after);
        QCOMPARE(w.requests("POST", messagePath(id, path)), 1);

        // The pane opens again: the server kept it.
        pane = w.open();
        QCOMPARE(look(w.shown(id)), after);

        // The other signed-in user sees their own.
        Session &sam = w.signedIn.signIn(w.workspace, QStringLiteral("sam"));
        w.open(&sam);
        QCOMPARE(look(w.shown(id)), forSam);

        // Refused: the change shows, then goes back, and the pane says why in one line.
        pane = w.open(w.session);
        w.workspace.server.route("POST", QStringLiteral("/api/v1/chat/messages/*/") + path,
                                 FakeReply::json({{"code", "forbidden"}, {"message", "Not allowed in this conversation."}}, 403)
                                     .delayed(50ms));
        run();
        QVERIFY(look(w.shown(id)) != after);
        QTRY_VERIFY(!pane->controller()->hasOverride(id));
        QCOMPARE(look(w.shown(id)), after);
        QCOMPARE(pane->controller()->errorLine(), QStringLiteral("Not allowed in this conversation."));
        QTRY_VERIFY(pane->errorNotice()->isVisible());
    }

    // A must-read message acknowledged and a poll voted from their rows: the other signed-in user
    // sees the counts, but neither the acknowledgement nor the vote as their own.
    void acknowledgementsAndVotesAreEachUsers() {
        PaneWindow w;
        ChatPane *pane = w.open();
        int64_t mustRead = 0;
        int64_t poll = 0;
        for (int row = 0; row < w.model().rowCount(); ++row) {
            const JsonValues values(w.model().message(row));
            if (values.flag("is_urgent")) mustRead = values.number("id");
            if (JsonValues(values.obj("poll")).number("id") == 1) poll = values.number("id");
        }
        QVERIFY(mustRead > 0 && poll > 0);
        ChatMessageDelegate *tile = pane->tileBinding()->tile();
        const auto clickTarget = [&](int64_t id, ChatMessageDelegate::Target::Kind kind, const QString &value) {
            const QRect row = w.rowOf(id);
            const auto laid = tile->layout(w.model().index(w.model().rowOfId(id)), row.width(), pane->list()->viewport());
            for (const auto &target : ChatMessageDelegate::targets(*laid)) {
                if (target.kind != kind || (!value.isEmpty() && target.value != value)) continue;
                QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, {}, row.topLeft() + target.rect.center());
                return true;
            }
            return false;
        };
        QVERIFY(clickTarget(mustRead, ChatMessageDelegate::Target::Kind::acknowledge, {}));
        QTRY_VERIFY(JsonValues(w.shown(mustRead)).flag("acknowledged") && !pane->controller()->hasOverride(mustRead));
        QVERIFY(clickTarget(poll, ChatMessageDelegate::Target::Kind::vote, QStringLiteral("2")));
        QTRY_COMPARE(w.requests("POST", QStringLiteral("/api/v1/chat/polls/1/vote")), 1);
        const auto votes = [](const Json &message) {
            QStringList out;
            for (const Json &option : JsonValues(JsonValues(message).obj("poll")).list("options")) {
                out << QStringLiteral("%1:%2%3").arg(JsonValues(option).number("id")).arg(JsonValues(option).number("vote_count"))
                           .arg(JsonValues(option).flag("voted") ? "*" : "");
            }
            return out;
        };
        QTRY_COMPARE(votes(w.shown(poll)), (QStringList{"1:1", "2:2*"}));

        Session &sam = w.signedIn.signIn(w.workspace, QStringLiteral("sam"));
        const Json page = wait(sam.client().request(QStringLiteral("/api/v1/chat/conversations/%1/messages").arg(kDesign)));
        for (const Json &message : JsonValues(page).list("messages")) {
            const int64_t id = JsonValues(message).number("id");
            if (id == mustRead) {
                QVERIFY(!JsonValues(message).flag("acknowledged"));
                QCOMPARE(JsonValues(message).number("ack_count"), 1);
            }
            if (id == poll) QCOMPARE(votes(message), (QStringList{"1:1", "2:2"}));
        }
    }

    // Several messages at once: selected from the menu and by clicking rows, forwarded message by
    // message to each destination, then deleted in ascending order after one question.
    void multiSelectForwardAndDelete() {
        PaneWindow w;
        const int64_t a = w.post(QStringLiteral("Alpha"));
        const int64_t b = w.post(QStringLiteral("Bravo"));
        const int64_t c = w.post(QStringLiteral("Charlie"));
        ChatPane *pane = w.open();
        QVERIFY(choose(w.contextMenu(b), QStringLiteral("Select messages")));
        MessageSelectionBar *bar = nullptr;
        QTRY_VERIFY((bar = w.actions()->selectionBar()) && bar->isVisible());
        // The bar stands under the header, above the list.
        QVERIFY(pane->isAncestorOf(bar));
        const int barTop = bar->mapTo(pane, QPoint()).y();
        QVERIFY(barTop >= pane->header()->mapTo(pane, QPoint()).y() + pane->header()->height());
        QVERIFY(barTop + bar->height() <= pane->list()->mapTo(pane, QPoint()).y());
        QVERIFY(!w.hover(a)); // no toolbar while selecting
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, {}, w.rowOf(a).center());
        QTRY_COMPARE(bar->count()->text(), QStringLiteral("2 selected"));
        testing_support::screenshot(&w.window, QStringLiteral("message-actions-selecting"));

        QTest::mouseClick(bar->forwardButton(), Qt::LeftButton);
        QPointer<ForwardDialog> dialog = openDialog<ForwardDialog>(w.window);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->inbox()->data());
        dialog->setTicked(105, true);
        dialog->setTicked(102, true);
        testing_support::screenshot(dialog, QStringLiteral("message-actions-forward-dialog"));
        QTest::mouseClick(dialog->forwardButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.actions()->selectionBar());
        QStringList sent;
        for (const FakeRequest &request : w.workspace.server.requests()) {
            if (request.path.endsWith(u"/forward")) sent << request.path.section(u'/', 5, 5) + u'>' + QString::number(request.json["conversation_ids"][0].get<int64_t>());
        }
        QCOMPARE(sent, (QStringList{QStringLiteral("%1>105").arg(b), QStringLiteral("%1>102").arg(b),
                                    QStringLiteral("%1>105").arg(a), QStringLiteral("%1>102").arg(a)}));

        QVERIFY(choose(w.contextMenu(c), QStringLiteral("Select messages")));
        QTRY_VERIFY((bar = w.actions()->selectionBar()));
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, {}, w.rowOf(a).center());
        QTRY_COMPARE(bar->count()->text(), QStringLiteral("2 selected"));
        QVERIFY(bar->deleteButton()->isEnabled());
        QTest::mouseClick(bar->deleteButton(), Qt::LeftButton);
        ConfirmDialog *confirm = nullptr;
        QTRY_VERIFY((confirm = ConfirmDialog::openIn(pane)));
        QCOMPARE(confirm->title(), QStringLiteral("Delete 2 messages?"));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.actions()->selectionBar());
        QStringList deleted;
        for (const FakeRequest &request : w.workspace.server.requests()) {
            if (request.method == "DELETE") deleted << request.path.section(u'/', 5, 5);
        }
        QCOMPARE(deleted, (QStringList{QString::number(a), QString::number(c)}));
        QTRY_VERIFY(JsonValues(w.shown(a)).flag("deleted") || w.shown(a).empty());
        QVERIFY(JsonValues(w.shown(b)).text("body") == QStringLiteral("Bravo"));
    }

    // The conversation menu's pinned and scheduled messages: choosing a pinned message jumps to it,
    // a scheduled one is cancelled from its row.
    void pinnedAndScheduledPanels() {
        PaneWindow w;
        const int64_t pinned = w.post(QStringLiteral("Pin me"));
        wait(w.session->client().request(messagePath(pinned, QStringLiteral("pin")), {.method = QStringLiteral("POST")}));
        for (int i = 0; i < 60; ++i) w.post(QStringLiteral("Later %1").arg(i));
        w.schedule(QStringLiteral("See you tomorrow"));
        ChatPane *pane = w.open();
        QVERIFY(w.model().rowOfId(pinned) < 0); // beyond the latest page

        pane->menuAction(QStringLiteral("pins"));
        QPointer<ChatPanelDialog> pins = openDialog<ChatPanelDialog>(w.window);
        QVERIFY(pins);
        auto *list = pins->findChild<RowListView *>();
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Pin me"));
        testing_support::screenshot(pins, QStringLiteral("message-actions-pinned-panel"));
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!pins || !pins->isVisible());
        QTRY_VERIFY(w.model().rowOfId(pinned) >= 0);
        QTRY_COMPARE(pane->controller()->paging().windowAnchor(), std::optional<int64_t>(pinned));

        pane->menuAction(QStringLiteral("scheduled"));
        auto *scheduled = openDialog<ChatPanelDialog>(w.window);
        QVERIFY(scheduled && scheduled != pins.data());
        auto *rows = scheduled->findChild<RowListView *>();
        QTRY_COMPARE(rows->model()->rowCount(), 1);
        QCOMPARE(rows->model()->index(0, 0).data().toString(), QStringLiteral("See you tomorrow"));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->trailingCenter(rows->model()->index(0, 0)));
        QTRY_COMPARE(rows->model()->rowCount(), 0);
        QCOMPARE(w.workspace.server.requests().last().method, QByteArray("GET"));
        scheduled->reject();
    }

    // The icon buttons at the end of the panels' rows say what they do.
    void panelRowButtonsSayWhatTheyDo_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<qint64>("conversation");
        QTest::addColumn<QString>("tip");
        QTest::newRow("scheduled messages") << "scheduled" << qint64(kDesign) << "Cancel scheduled message";
        QTest::newRow("group members") << "members" << qint64(kTeam) << "Member actions";
    }
    void panelRowButtonsSayWhatTheyDo() {
        QFETCH(QString, menu);
        QFETCH(qint64, conversation);
        QFETCH(QString, tip);
        PaneWindow w(conversation);
        w.schedule(QStringLiteral("See you tomorrow"));
        ChatPane *pane = w.open();
        pane->menuAction(menu);
        // The panel's row with an end button.
        RowListView *rows = nullptr;
        QModelIndex row;
        QTRY_VERIFY(([&] {
            for (RowListView *list : w.window.findChildren<RowListView *>()) {
                if (!list->isVisible() || !list->model()) continue;
                for (int i = 0; i < list->model()->rowCount(); ++i) {
                    const QModelIndex index = list->model()->index(i, 0);
                    if (list->rowDelegate()->trailingRect(list->visualRect(index), index).isEmpty()) continue;
                    rows = list;
                    row = index;
                    return true;
                }
            }
            return false;
        }()));
        const QPoint at = rows->trailingCenter(row);
        QHelpEvent help(QEvent::ToolTip, at, rows->viewport()->mapToGlobal(at));
        QApplication::sendEvent(rows->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    // The cards over a message: who reacted (from the keyboard too) with avatars that open the
    // person, closed when the pane is no longer on screen.
    void reactionCardsFromTheKeyboard() {
        PaneWindow w(kTeam);
        const int64_t id = w.post(QStringLiteral("React to me"));
        Session &sam = w.signedIn.signIn(w.workspace, QStringLiteral("sam"));
        w.react(id, "👍", &sam);
        w.react(id, "👍", w.session);
        ChatPane *pane = w.open(w.session);
        MessageHoverCards *cards = w.actions()->cards();
        QVERIFY(cards);

        // The row is the keyboard's; Right reaches its pill, which says what it is.
        w.rowOf(id);
        pane->list()->setFocus();
        QTest::keyClick(pane->list(), Qt::Key_Right);
        QCOMPARE(pane->list()->accessibleDescription(),
                 QStringLiteral("👍, 2 reactions, including yours. Hover or press Shift F10 to see who reacted"));
        QTest::keyClick(pane->list(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(cards->open() && cards->reactionPanel());
        ReactionPanel *panel = cards->reactionPanel();
        QTRY_COMPARE(panel->rows(), (QStringList{QStringLiteral("Sam Rivera    👍"), QStringLiteral("Demo User    👍")}));
        QCOMPARE(panel->people()->index(0).data(JsonRowsModel::AvatarNameRole).toString(), QStringLiteral("Sam Rivera"));
        testing_support::screenshot(&w.window, QStringLiteral("message-actions-who-reacted-card"));
        // Once known, the pill is read with the people.
        QTest::keyClick(pane->list(), Qt::Key_Left);
        QTest::keyClick(pane->list(), Qt::Key_Right);
        QCOMPARE(pane->list()->accessibleDescription(),
                 QStringLiteral("👍, 2 reactions by Sam Rivera, Demo User. Hover or press Shift F10 to see who reacted"));

        // A person's row opens their profile.
        panel->list()->setCurrentIndex(panel->people()->index(0));
        QTest::keyClick(panel->list(), Qt::Key_Return);
        PersonProfileDialog *profile = openDialog<PersonProfileDialog>(w.window);
        QVERIFY(profile);
        QCOMPARE(profile->userId(), 2);
        profile->reject();

        // Another page in the pane's place, or the window minimised: the card goes, and so does
        // the toolbar floating over the window.
        QPointer<DesktopMessageHover> toolbar = w.hover(id);
        QVERIFY(toolbar && toolbar->isVisible());
        QVERIFY(cards->open());
        pane->hide();
        QTRY_VERIFY(!cards->open());
        QTRY_VERIFY(!toolbar);
        pane->show();
        // Assistive technology opens it through the pill's action.
        QAccessibleInterface *row = pane->list()->rowAccessible(w.model().rowOfId(id));
        QVERIFY(row && row->actionInterface());
        QCOMPARE(row->actionInterface()->actionNames(), QStringList{QStringLiteral("Show who reacted")});
        row->actionInterface()->doAction(QStringLiteral("Show who reacted"));
        QTRY_VERIFY(cards->open());
        w.window.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!cards->open());
    }

    // A message's files are reached from its row with the keyboard, part by part, after its pills.
    void filesAreReachedFromTheKeyboard() {
        PaneWindow w;
        ChatPane *pane = w.open();
        int64_t id = 0;
        for (int row = 0; row < w.model().rowCount() && !id; ++row) {
            for (const Json &file : JsonValues(w.model().message(row)).list("attachments")) {
                if (JsonValues(file).text("original_name") == QLatin1String("Mockups round 2.pdf")) id = JsonValues(w.model().message(row)).number("id");
            }
        }
        QVERIFY(id > 0);
        w.rowOf(id);
        pane->list()->setFocus();
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(pane->list(), Qt::Key_Right);
            visited << pane->list()->accessibleDescription();
        }
        QCOMPARE(visited, (QStringList{QStringLiteral("Expand Mockups round 2.pdf"), QStringLiteral("Download Mockups round 2.pdf"),
                                       QStringLiteral("Expand tokens.xlsx"), QStringLiteral("Download tokens.xlsx")}));
        // Escape first hides the row's toolbar, then leaves the parts.
        QTest::keyClick(pane->list(), Qt::Key_Escape);
        QCOMPARE(pane->list()->accessibleDescription(), QStringLiteral("Download tokens.xlsx"));
        QTest::keyClick(pane->list(), Qt::Key_Escape);
        QCOMPARE(pane->list()->accessibleDescription(), QString());
    }

    // A thread in the drawer has actions of its own: its toolbar offers no "Reply in thread", and
    // what is chosen there runs once, on the reply.
    void threadPaneHasItsOwnActions() {
        PaneWindow w;
        const int64_t parent = w.post(QStringLiteral("Thread starter"));
        const Json reply = wait(w.session->client().request(messagePath(parent, QStringLiteral("replies")),
                                                             {.method = QStringLiteral("POST"), .body = Json{{"body", "A reply"}}}));
        const int64_t replyId = JsonValues(JsonValues(reply).obj("message")).number("id");
        ChatPane *pane = w.open();
        wait(pane->action(QStringLiteral("thread"), w.shown(parent)));
        ChatPane *thread = pane->threadPane();
        QVERIFY(thread);
        QTRY_VERIFY(thread->controller()->model()->rowOfId(replyId) >= 0);
        MessageActionsView *threadActions = thread->findChild<MessageActionsView *>();
        QVERIFY(threadActions && threadActions != w.actions());

        AnchoredMessageList *list = thread->list();
        const QModelIndex index = thread->controller()->model()->index(thread->controller()->model()->rowOfId(replyId));
        list->setCurrentIndex(index);
        list->layoutNow();
        const QPoint at = list->rowRect(index).center();
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        auto *hover = w.window.findChild<DesktopMessageHover *>(QStringLiteral("message-toolbar-") + QString::number(replyId));
        QVERIFY(hover);
        QTRY_VERIFY(hover->isVisible());
        QVERIFY(!hover->button(QStringLiteral("thread")));
        QVERIFY(hover->button(QStringLiteral("quote")));
        // Over the drawer, inside the window.
        QVERIFY(w.window.rect().contains(hover->geometry()));
        QTest::mouseClick(hover->button(QStringLiteral("pin")), Qt::LeftButton);
        QTRY_VERIFY(JsonValues(thread->controller()->model()->message(thread->controller()->model()->rowOfId(replyId))).flag("pinned"));
        QTRY_VERIFY(!thread->controller()->hasOverride(replyId));
        QCOMPARE(w.requests("POST", messagePath(replyId, QStringLiteral("pin"))), 1);
        QCOMPARE(w.requests("POST", messagePath(parent, QStringLiteral("pin"))), 0);
    }

    // The list scrolls under a pointer that stays where it is (wheel only): the toolbar shown is
    // that of the row now under the pointer, inside the list, never reaching above that row or
    // over the composer; a row that went from under the pointer takes its toolbar with it.
    void theToolbarFollowsTheRowUnderAStillPointer() {
        PaneWindow w(kTeam);
        ChatPane *pane = w.open();
        AnchoredMessageList *list = pane->list();
        QWidget *viewport = list->viewport();
        // Near the composer: the rows under it change with each scroll.
        const QPoint at(viewport->width() / 2, viewport->height() - 12);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        const QRect area(viewport->mapTo(&w.window, QPoint()), viewport->size());
        const QRect composer(pane->composer()->mapTo(&w.window, QPoint()), pane->composer()->size());
        const auto shownToolbars = [&] {
            QList<DesktopMessageHover *> shown;
            for (DesktopMessageHover *toolbar : w.window.findChildren<DesktopMessageHover *>()) {
                if (toolbar->isVisible()) shown << toolbar;
            }
            return shown;
        };
        QTRY_COMPARE(shownToolbars().size(), 1);
        int followed = 0;
        for (int step = 0; step < 8; ++step) {
            const QPointF point(at);
            QWheelEvent wheel(point, viewport->mapToGlobal(point), QPoint(0, 45), QPoint(0, 45 * 4), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            QTRY_VERIFY(!list->scrolling());
            list->layoutNow();
            const QModelIndex under = list->indexAt(at);
            QVERIFY(under.isValid());
            const int64_t underId = under.data(MessageModel::IdRole).toLongLong();
            const QRect row(viewport->mapTo(&w.window, list->rowRect(under).topLeft()), list->rowRect(under).size());
            for (DesktopMessageHover *toolbar : shownToolbars()) {
                QCOMPARE(toolbar->messageId(), underId);
                QVERIFY2(area.contains(toolbar->geometry()), qPrintable(QStringLiteral("step %1").arg(step)));
                QVERIFY(!toolbar->geometry().intersects(composer));
                // On the row's own top edge, unless the row is cut off at the list's bottom edge,
                // where the toolbar stays inside the list.
                const int lowest = area.top() + area.height() - toolbar->height() - 8;
                QVERIFY(toolbar->geometry().top() >= std::min(std::max(row.top(), area.top()), lowest));
                ++followed;
            }
        }
        QVERIFY(followed > 0);
    }

    // The toolbar never outstays its message: a wheel over it scrolls the list under it; a toolbar
    // the pointer entered and never left (a dialog or menu took the leaving) goes with the pane
    // when another conversation or application takes its place; the window's deactivation takes
    // the shown one away.
    void theToolbarGoesWhenThePointerCannotReachIt() {
        PaneWindow w(kTeam);
        ChatPane *pane = w.open();
        AnchoredMessageList *list = pane->list();
        const auto shownToolbars = [&] {
            QList<DesktopMessageHover *> shown;
            for (DesktopMessageHover *toolbar : w.window.findChildren<DesktopMessageHover *>()) {
                if (toolbar->isVisible()) shown << toolbar;
            }
            return shown;
        };
        const auto rowAt = [&](int y) {
            const QModelIndex index = list->indexAt(QPoint(list->viewport()->width() / 2, y));
            return index.data(MessageModel::IdRole).toLongLong();
        };
        list->layoutNow();
        const int64_t lower = rowAt(list->viewport()->height() - 30);
        QVERIFY(lower > 0);

        // The wheel over the toolbar moves the list.
        QPointer<DesktopMessageHover> first = w.hover(lower);
        QVERIFY(first);
        QTRY_VERIFY(first->isVisible());
        const QRect rowBefore = list->rowRect(w.model().index(w.model().rowOfId(lower)));
        QSignalSpy scrolled(list, &AnchoredMessageList::userScrolled);
        const QPointF over = QRectF(first->rect()).center();
        QWheelEvent wheel(over, first->mapToGlobal(over), QPoint(0, 60), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(first, &wheel);
        QVERIFY(scrolled.count() > 0);
        QTRY_VERIFY(!list->scrolling());
        list->layoutNow();
        QVERIFY(list->rowRect(w.model().index(w.model().rowOfId(lower))).top() > rowBefore.top());

        // The pointer went into the toolbar and its leaving was never seen; another row is hovered.
        list->layoutNow();
        const int64_t upper = rowAt(40);
        QVERIFY(upper > 0 && upper != lower);
        QPointer<DesktopMessageHover> stale = w.hover(lower);
        QVERIFY(stale);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), stale->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(stale, &enter);
        QPointer<DesktopMessageHover> second = w.hover(upper);
        QVERIFY(second && second != stale);
        w.signedIn.clock.advance(5s);
        QVERIFY(stale && stale->counted()); // still pointed at, as far as it knows

        // Another conversation in the pane's place: no toolbar of this pane stays on screen.
        pane->hide();
        QTRY_VERIFY(shownToolbars().isEmpty());
        QTRY_VERIFY(!stale);
        pane->show();

        // The window loses the activation: the toolbar shown goes.
        QPointer<DesktopMessageHover> third = w.hover(upper);
        QVERIFY(third);
        QTRY_VERIFY(third->isVisible());
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(&w.window, &deactivate);
        QTRY_VERIFY(shownToolbars().isEmpty());
    }

    // Closing the pane while its actions run, a toolbar shows and a dialog is open leaves nothing
    // behind and nothing that runs on into it.
    void closingThePaneWhileActionsRun() {
        PaneWindow w;
        const int64_t id = w.post(QStringLiteral("Closing soon"));
        ChatPane *pane = w.open();
        w.workspace.server.route("POST", QStringLiteral("/api/v1/chat/messages/*/save"),
                                 FakeReply::json({{"message", "slow"}}).delayed(300ms));
        DesktopMessageHover *hover = w.hover(id);
        QVERIFY(hover);
        QTest::mouseClick(hover->button(QStringLiteral("save")), Qt::LeftButton);
        QVERIFY(pane->controller()->hasOverride(id));
        QVERIFY(choose(w.contextMenu(id), QStringLiteral("Forward")));
        QVERIFY(openDialog<ForwardDialog>(w.window));
        QPointer<DesktopMessageHover> toolbar(hover);
        delete pane;
        // The slow save's answer comes after the pane has gone.
        QVERIFY(testing_support::waitUntilAnswered(w.session->client().httpClient()));
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!toolbar);
        QVERIFY(w.window.findChildren<DesktopMessageHover *>().isEmpty());
    }
};

ORVEL_TEST(MessageActionsPaneTest)
#include "message_actions_pane_test.moc"

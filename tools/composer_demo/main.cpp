// orvel_composer_demo: the chat composer on its own, against a running workspace (the local test
// workspace by default), until the chat pane shows it. It signs in, opens the composer of one
// conversation and lists below it every message the outbox delivers.
//     orvel_composer_demo [--workspace http://127.0.0.1:8765] [--user demo] [--password demo]
//                         [--conversation 103]
// The preferences store lives in the demo's own folder, so a draft survives a restart of the demo.

#include "core/account/session.h"
#include "demo_session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/outbox.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "features/chat/composer.h"
#include "features/root/modules.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QListWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Members are destroyed in reverse order: the window with its composer goes first, then the
// session the composer was built on, then the store.
struct Demo {
    std::shared_ptr<PreferencesStore> store;
    std::unique_ptr<Session> session;
    std::unique_ptr<QWidget> window;
};

// The strings are taken by value because the coroutine outlives the call that starts it; demo is a
// reference, and main keeps it alive. If signing in throws, demo stays empty and main has no
// session to close.
QCoro::Task<> run(Demo &demo, QString base, QString user, QString password, int64_t conversationId) {
    auto signedIn = co_await demo_session::signIn(base, user, password, QStringLiteral("Composer demo"));
    demo.store = std::move(signedIn.store);
    demo.session = std::move(signedIn.session);

    demo.window = std::make_unique<QWidget>();
    demo.window->setWindowTitle(QStringLiteral("Orvel composer"));
    demo.window->resize(760, 560);
    theme::ThemeScope::install(demo.window.get(), theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    auto *column = new QVBoxLayout(demo.window.get());
    auto *delivered = new QListWidget(demo.window.get());
    delivered->setAccessibleName(QStringLiteral("Delivered messages"));
    column->addWidget(delivered, 1);
    auto *composer = new Composer(*demo.session, {.conversationId = conversationId,
                                                  .members = Json::array({{{"user_id", 1}, {"name", "Demo User"}},
                                                                          {{"user_id", 2}, {"name", "Sam Rivera"}},
                                                                          {{"user_id", 3}, {"name", "Alex Chen"}}})});
    // The composer is made without a parent. Adding it to the window's layout gives it one, and
    // from then on the window owns it.
    column->addWidget(composer);
    // The list is the context object of the connection, so the connection ends with the list and
    // the captured pointer is not used after that.
    QObject::connect(&Outbox::of(*demo.session), &Outbox::delivered, delivered, [delivered](const Json &message) {
        delivered->addItem(JsonValues(message).text("body"));
    });
    QObject::connect(composer, &Composer::sent, delivered,
                     [delivered] { delivered->addItem(QStringLiteral("(sticker, poll or scheduled message created)")); });
    demo.window->show();
    composer->setFocus();
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel_composer_demo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Orvel chat composer against a workspace."));
    parser.addHelpOption();
    const demo_session::SignInOptions account(parser);
    const QCommandLineOption conversation(QStringLiteral("conversation"), QStringLiteral("Conversation id."),
                                          QStringLiteral("id"), QStringLiteral("103"));
    parser.addOptions({conversation});
    parser.process(app);
    modules::registerAll();

    Demo demo;
    // A failure is printed and ends the event loop with code 1, which main returns after its
    // cleanup. A conversation id that is not a number becomes 0.
    async::spawn(run(demo, account.workspace(), account.user(), account.password(),
                     parser.value(conversation).toLongLong()),
                 [](std::exception_ptr failure) {
                     std::fprintf(stderr, "%s\n", qPrintable(api::errorText(failure)));
                     QCoreApplication::exit(1);
                 });
    const int code = app.exec();
    // As quitting does: the draft is written before the session goes.
    if (demo.session) {
        bool closed = false;
        // The application's own loop has ended by now, so this second one delivers the events that
        // saving and closing wait for.
        QEventLoop settle;
        // The lambda captures nothing and takes what it needs as parameters. The lambda object is
        // gone after this statement, and captures would go with it, while parameters live on in
        // the coroutine.
        async::spawn([](Session *session, bool &closed, QEventLoop &loop) -> QCoro::Task<> {
            try {
                co_await session->flushDrafts();
            } catch (...) {
                // Caught here so that a draft that fails to save does not keep the session from
                // being closed.
                std::fprintf(stderr, "The draft could not be saved.\n");
            }
            co_await session->close();
            closed = true;
            loop.quit();
        }(demo.session.get(), closed, settle));
        // The coroutine may finish without ever suspending. Its quit would then have reached a
        // loop not yet running, and exec would wait forever.
        if (!closed) settle.exec();
    }
    return code;
}

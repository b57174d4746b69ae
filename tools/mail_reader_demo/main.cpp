// orvel_mail_reader_demo: the mail reader on its own, against a running workspace (the local test
// workspace by default, started with scripts/test-workspace), until the mail page shows it. It
// signs in, loads the mail rail and opens one message in the reader.
//     orvel_mail_reader_demo [--workspace http://127.0.0.1:8765] [--user demo] [--password demo]
//                            [--message 1007] [--open-links]
// Links the reader hands to the browser are printed; with --open-links they open too. The local
// test workspace also holds the hostile messages 9001 to 9015 (see its mail folder), and prints a
// line for every request that reaches its second ("remote") server.

#include "core/account/session.h"
#include "demo_session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/mail/mail_controller.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"
#include "features/mail/mail_reader.h"
#include "features/media_engines/media_engines.h"
#include "features/root/modules.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QEventLoop>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Prints what would open outside, and opens it when asked to.
class LinkPrinter : public QObject {
    Q_OBJECT
public:
    explicit LinkPrinter(bool open) : _open(open) {}

public Q_SLOTS:
    void openUrl(const QUrl &url) {
        std::printf("open outside: %s\n", qPrintable(url.toString()));
        std::fflush(stdout);
        if (!_open) return;
        for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
        QDesktopServices::openUrl(url);
        install();
    }

public:
    void install() {
        for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")}) {
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
        }
    }

private:
    bool _open;
};

struct Demo {
    std::shared_ptr<PreferencesStore> store;
    std::unique_ptr<Session> session;
    std::unique_ptr<MailController> controller;
    std::unique_ptr<QWidget> window;
};

QCoro::Task<> run(Demo &demo, QString base, QString user, QString password, int64_t messageId) {
    auto signedIn = co_await demo_session::signIn(base, user, password, QStringLiteral("Mail reader demo"));
    demo.store = std::move(signedIn.store);
    demo.session = std::move(signedIn.session);
    demo.controller = std::make_unique<MailController>(*demo.session, [] { return true; });

    demo.window = std::make_unique<QWidget>();
    demo.window->setWindowTitle(QStringLiteral("Orvel mail reader"));
    demo.window->resize(900, 760);
    theme::ThemeScope::install(demo.window.get(), theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
    auto *column = new QVBoxLayout(demo.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    MailController *controller = demo.controller.get();
    auto *reader = new MailReader(
        *demo.session, *controller,
        [](const QString &action) {
            std::printf("action: %s\n", qPrintable(action));
            std::fflush(stdout);
        },
        [controller] { controller->clearReader(); }, demo.window.get());
    column->addWidget(reader);
    demo.window->show();
    co_await controller->refresh();
    Json row = Json::object();
    row["id"] = messageId;
    co_await controller->open(std::move(row));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel_mail_reader_demo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Orvel mail reader against a workspace."));
    parser.addHelpOption();
    const demo_session::SignInOptions account(parser);
    const QCommandLineOption message(QStringLiteral("message"), QStringLiteral("Message id."), QStringLiteral("id"),
                                     QStringLiteral("1007"));
    const QCommandLineOption openLinks(QStringLiteral("open-links"),
                                       QStringLiteral("Open the links the reader hands on, besides printing them."));
    parser.addOptions({message, openLinks});
    parser.process(app);
    modules::registerAll();
    media_engines::installMailBodyView();
    LinkPrinter links(parser.isSet(openLinks));
    links.install();

    Demo demo;
    async::spawn(run(demo, account.workspace(), account.user(), account.password(),
                     parser.value(message).toLongLong()),
                 [](std::exception_ptr failure) {
                     std::fprintf(stderr, "%s\n", qPrintable(api::errorText(failure)));
                     QCoreApplication::exit(1);
                 });
    const int code = app.exec();
    demo.window.reset();
    if (demo.controller) demo.controller->dispose();
    demo.controller.reset();
    if (demo.session) {
        bool closed = false;
        QEventLoop settle;
        async::spawn([](Session *session, bool &closed, QEventLoop &loop) -> QCoro::Task<> {
            co_await session->close();
            closed = true;
            loop.quit();
        }(demo.session.get(), closed, settle));
        if (!closed) settle.exec();
    }
    return code;
}

#include "main.moc"

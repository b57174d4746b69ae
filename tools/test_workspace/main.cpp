// orvel_test_workspace: a small workspace on this machine to try the client against by hand.
//     orvel_test_workspace [--port 8765] [--password demo] [--realtime] [--large] [--fault NAME] [--state DIR]

#include "fake_realtime_server.h"
#include "route_modules.h"
#include "test_workspace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[]) {
    // Seeding draws the attachments' pictures and the PDF's text, which takes a GUI application
    // (its fonts). The workspace shows no window, so it runs on the offscreen platform unless the
    // user chose one: it starts on a machine without a display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel_test_workspace"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local test workspace for the Orvel client, on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default 8765)."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Password of the seeded users (default demo)."),
                                            QStringLiteral("password"), QStringLiteral("demo"));
    const QCommandLineOption realtimeOption(
        QStringLiteral("realtime"), QStringLiteral("Serve a realtime service too (on a port of its own), instead of letting clients poll."));
    parser.addOption(portOption);
    parser.addOption(passwordOption);
    parser.addOption(realtimeOption);
    // Each module folder names the faults it arms.
    QStringList faults;
    for (const RouteModule &module : route_modules::found()) faults += module.faults;
    const QCommandLineOption faultOption(
        QStringLiteral("fault"), QStringLiteral("Arm a scripted fault, once (") + faults.join(QStringLiteral("; ")) + QStringLiteral(")."),
        QStringLiteral("name"));
    parser.addOption(faultOption);
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keep sign-ins, mail and drafts in this folder across restarts (state.json), so signed-in clients stay "
                       "signed in."),
        QStringLiteral("folder"));
    parser.addOption(stateOption);
    const QCommandLineOption largeOption(QStringLiteral("large"), QStringLiteral("Seed the long lists too (10,000 more projects)."));
    parser.addOption(largeOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "--port needs a number from 1 to 65535\n");
        return 2;
    }

    FakeWorkspaceServer server(static_cast<quint16>(port));
    if (!server.isListening()) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    std::unique_ptr<FakeRealtimeServer> realtime;
    if (parser.isSet(realtimeOption)) realtime = std::make_unique<FakeRealtimeServer>();
    // The modules that seed long lists read it while they install.
    if (parser.isSet(largeOption)) qputenv("ORVEL_TEST_WORKSPACE_LARGE", "1");
    TestWorkspace workspace(server, {.password = parser.value(passwordOption),
                                     .realtime = realtime.get(),
                                     .faults = parser.values(faultOption),
                                     .stateFolder = parser.value(stateOption)});

    // One line per request; headers are never printed, so no token reaches the terminal.
    QObject::connect(&server, &FakeWorkspaceServer::requestReceived, &server, [&server] {
        const FakeRequest request = server.requests().constLast();
        std::printf("%s %s\n", request.method.constData(), qPrintable(request.path));
        std::fflush(stdout);
        server.clearRequests();
    });

    std::printf("Orvel test workspace at %s\n"
                "Sign in with the user name demo (or sam) and the password given by --password (default demo).\n"
                "Stop it with Ctrl+C.\n",
                qPrintable(server.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}

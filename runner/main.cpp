// orvel_clients: the program a user starts. It opens the one top-level window, whose engine runs
// the application library from the folder "data" beside the executable with every argument after
// the program name, and runs the event loop until the window is closed.

#include "command_line.h"
#include "engine_window.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char *argv[]) {
    // Taken before the toolkit removes the options it reads itself.
    auto arguments = CommandLineArguments(argc, argv);

    // The document editor's web view shares OpenGL contexts with the window; Qt needs this set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("co.sevrand.orvel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvel/orvel.svg")));
    EngineWindow window({engine::Engine::defaultLibraryPath(), std::move(arguments)});
    if (!window.openWindow(QStringLiteral("Orvel"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "Orvel could not start: %s\n", qPrintable(window.error()));
        return 1;
    }
    // Closing the window ends the program normally, whatever code the loop ended with.
    application.exec();
    return 0;
}

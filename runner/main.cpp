#include "engine.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvel"));
    auto *view = new QWidget(&window);
    view->setLayout(new QVBoxLayout);
    view->layout()->setContentsMargins(0, 0, 0, 0);
    window.setCentralWidget(view);

    // Every argument after the program name goes to the application library unchanged.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();

    engine::Engine engine(view);
    if (!engine.run(engine::Engine::defaultLibraryPath(), arguments)) {
        std::fprintf(stderr, "Orvel could not start: %s\n", qPrintable(engine.error()));
        return 1;
    }
    window.resize(1280, 720);
    window.show();
    return application.exec();
}

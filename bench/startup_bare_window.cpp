// The start-up benchmark's baseline: the least a Qt Widgets program can show, one window painting
// one label. Like the client under ORVEL_EXIT_AFTER_FIRST_SIGN_IN_PAINT, it prints
// "first paint <ms since the epoch>" once the label has been painted, and ends once its standard
// input ends (the benchmark reads its memory meanwhile).

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>

namespace {

class FirstPaint final : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    std::printf("first paint %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                    std::fflush(stdout);
                    while (std::fgetc(stdin) != EOF) {
                    }
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool _seen = false;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvel"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Sign in to your workspace"), &window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    FirstPaint probe;
    label->installEventFilter(&probe);
    window.resize(1240, 840);
    window.show();
    return application.exec();
}

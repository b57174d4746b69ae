#pragma once
// What the user sees while the program starts and restores its accounts: the backdrop, the product
// mark and name, the line "Your work, together." and a small indeterminate progress bar.

#include <QWidget>

class DesktopLoginBackdrop;
class QLabel;
class QTimer;

class OrvelStartupSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kMark = ":/assets/orvel-mark-white.png";

    explicit OrvelStartupSplash(QWidget *parent = nullptr);

    bool compact() const { return height() < 420; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    DesktopLoginBackdrop *_backdrop;
    QWidget *_mark;
    QLabel *_word;
    QLabel *_line;
    QWidget *_progress;
};

// The minimal start-up application: a window with the light or dark theme (as the system
// prefers) whose only page is the splash.
namespace startup_splash {
QWidget *startupApp(bool dark);
}

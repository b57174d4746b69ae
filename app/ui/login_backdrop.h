#pragma once
// The full-window background of the sign-in screen's wide layout and of the start-up splash: the
// background picture scaled to cover over a solid colour, darkened in the dark theme. Without the
// picture the colour alone shows. It takes no pointer input and is hidden from accessibility.

#include <QImage>
#include <QWidget>

class DesktopLoginBackdrop : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kImage = ":/assets/orvel-login-background.webp";

    explicit DesktopLoginBackdrop(QWidget *parent = nullptr);
    // Turns the picture a quarter turn (the splash does so when the window is taller than wide).
    void setQuarterTurn(bool turn) { _turn = turn; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _image;
    bool _turn = false;
};

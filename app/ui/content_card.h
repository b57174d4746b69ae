#pragma once
// A rounded card with an optional header (icon, title, action) above its content.

#include <QMargins>
#include <QWidget>
#include <optional>

class QLabel;

class ContentCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title = {};
        std::optional<char32_t> icon = std::nullopt;
        QWidget *action = nullptr;
        QMargins padding{18, 18, 18, 18};
        QMargins margin{0, 0, 0, 16};
    };

    ContentCard(QWidget *child, Options options, QWidget *parent = nullptr);

    // Whether the action stands beside the title (header width of 380 or more) or under it.
    bool actionBesideTitle() const { return _beside; }
    QWidget *header() const { return _header; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeAction();
    void restyle();

    Options _options;
    QWidget *_header = nullptr;
    QLabel *_title = nullptr;
    QWidget *_titleRow = nullptr;
    bool _beside = true;
};

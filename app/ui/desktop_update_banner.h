#pragma once
// A strip above the whole application content while a desktop update waits or installs.

#include <QWidget>

class DesktopUpdates;

class DesktopUpdateBanner : public QWidget {
    Q_OBJECT
public:
    // Takes the content as its child.
    DesktopUpdateBanner(DesktopUpdates &updates, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return _content; }

private:
    DesktopUpdates &_updates;
    QWidget *_content;
};

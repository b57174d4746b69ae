#pragma once
// The two displays of the desktop update state:
//  - DesktopUpdateBanner: a strip above the whole application content while an update waits or
//    installs; while the application saves its work for the restart the content takes no input;
//  - DesktopUpdateSettings: the Me page's row with the update phase and the fitting action.
// Both follow every change of the DesktopUpdates. Without an update service (this build) the phase
// stays unavailable: the banner shows the content alone and the settings row is hidden.

#include <QString>
#include <QWidget>

class DesktopUpdates;
class IconView;
class OrvelButton;
class QLabel;

class DesktopUpdateBanner : public QWidget {
    Q_OBJECT
public:
    // Takes the content as its child.
    DesktopUpdateBanner(DesktopUpdates &updates, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return _content; }
    // The strip with its divider; hidden unless an update is ready, available or restarting.
    QWidget *strip() const { return _strip; }
    QLabel *messageLabel() const { return _message; }
    OrvelButton *button() const { return _button; }
    // The content takes no input while the application saves its work for the restart.
    bool contentBlocked() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();

    DesktopUpdates &_updates;
    QWidget *_strip = nullptr;
    QWidget *_divider = nullptr;
    IconView *_icon = nullptr;
    QLabel *_message = nullptr;
    OrvelButton *_button = nullptr;
    QWidget *_content = nullptr;
};

class DesktopUpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit DesktopUpdateSettings(DesktopUpdates &updates, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    OrvelButton *button() const { return _button; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();

    DesktopUpdates &_updates;
    IconView *_icon = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    OrvelButton *_button = nullptr;
};

namespace desktop_update_banner {
// The banner's message and the settings row's subtitle for the current state.
QString bannerMessage(const DesktopUpdates &updates);
QString settingsSubtitle(const DesktopUpdates &updates);
} // namespace desktop_update_banner

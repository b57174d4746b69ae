#pragma once
// The top-level "Workspace" page: the greeting card with the signed-in user's identity and the
// application launcher from which every workspace application opens.

#include <QWidget>

class HomeScreen;
class QLabel;
class WorkspaceAppHub;
class WorkspaceWelcome;

class WorkspacePage : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePage(HomeScreen &home, QWidget *parent = nullptr);

    // Takes today's date again (the main window does so whenever it rebuilds).
    void refreshDate();

    QLabel *dateLabel() const { return _date; }
    QLabel *brandLabel() const { return _brand; }
    WorkspaceWelcome *welcome() const { return _welcome; }
    WorkspaceAppHub *launcher() const { return _launcher; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    HomeScreen &_home;
    bool _desktop;
    QLabel *_title = nullptr;
    QLabel *_brand = nullptr;
    QLabel *_date = nullptr;
    WorkspaceWelcome *_welcome = nullptr;
    WorkspaceAppHub *_launcher = nullptr;
};

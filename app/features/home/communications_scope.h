#pragma once
// How the pages of the window reach the application's notification and call hub: the root view
// provides it once, above every page, and any view below finds the nearest one. The Me page finds
// the same object through the settings it shows (NotificationSettings).

class Communications;
class QWidget;

class CommunicationsScope {
public:
    // Attaches the hub to the host, which owns it from then on.
    static void provide(QWidget *host, Communications *hub);
    // The hub provided above the view, or none.
    static Communications *maybeOf(const QWidget *view);
};

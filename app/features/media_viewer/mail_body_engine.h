#pragma once
// The seam between the mail reader and the web engine that draws a message body. The engine lives
// in a library of its own (features/media_engines/mail_body_view, inside liborvel_web_view.so)
// that the application loads the first time a body is shown, so the sign-in screen and the inbox
// never map the web engine (core/base/engine_library.h). A build or test without it, or a missing
// library, leaves the factory empty and the reader says so in one line.
//
// The rules the engine applies live here, free of the engine, so they are the same wherever a body
// is drawn and can be checked on their own:
//   - the page may load its own address and jump to anchors inside it; anything else in the page
//     is cancelled. Only a link the user clicked in the main frame, and a new window the user
//     asked for, are handed on (to be opened outside); a meta refresh, a redirect, a form or a
//     frame never open anything;
//   - every request of the page goes over http(s) only, and while external images are hidden only
//     to the workspace's own origin: stylesheets, fonts, pictures in CSS and pings of a hidden
//     body never call out, whatever the server left in the page.

#include <QPoint>
#include <QUrl>
#include <QWidget>
#include <functional>

// One body drawn by the engine. It owns its page (the profile is every body's); deleting it releases
// the page.
class MailBodyEngineView : public QWidget {
public:
    using QWidget::QWidget;
    // Scrolls the page to the offsets at once; ignored when the page cannot.
    virtual void scrollTo(QPoint offset) = 0;
};

namespace mail_body_engine {

struct Options {
    QUrl body;                 // the checked body address (mail_reader::mailBodyUri)
    bool imagesShown = false;  // which of the two addresses it is
};

// What the view reports; each hook may be empty.
struct Hooks {
    std::function<void(const QUrl &)> openLink{}; // a user click or new window to hand on
    std::function<void(bool ok)> loadFinished{};
    std::function<void(QPoint offset)> scrolled{};
    // A navigation, window or request of the page that was refused, for whoever keeps a log.
    std::function<void(const QUrl &)> refused{};
};

using Factory = std::function<MailBodyEngineView *(const Options &options, Hooks hooks, QWidget *parent)>;

void setFactory(Factory factory);
// Runs once, the first time the factory is read while none is installed.
void setLoader(std::function<void()> loader);
const Factory &factory();

enum class Navigation { Allow, OpenOutside, Cancel };

// A navigation of the page to target: Allow for the body itself (fragments aside), OpenOutside for
// a main-frame link the user clicked, Cancel for everything else.
Navigation navigation(const QUrl &target, const QUrl &body, bool mainFrame, bool userClicked);
// A new window the page asks for: handed on only when the user asked for it and it has an address.
bool openNewWindow(const QUrl &target, bool userInitiated);
// Whether the page may fetch the address: http(s) only; while images are hidden, only from the
// body's own origin (scheme, host and port).
bool requestAllowed(const QUrl &request, const QUrl &body, bool imagesShown);
// Same scheme, host and port (the scheme's default port when none is written).
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace mail_body_engine

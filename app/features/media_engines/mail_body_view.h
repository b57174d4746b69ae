#pragma once
// A mail body in the web engine, under the rules of features/media_viewer/mail_body_engine.h: the
// off-the-record profile all bodies share (web_engine_setup.h: scripts, plugins, pings and
// navigate-on-drop off; cookies of other sites refused; downloads cancelled); every permission
// request denied; every request of the page passed through the page's own interceptor, which keeps
// it to http(s) and, while images are hidden, to the workspace's origin. Scrolling back runs in the
// application's script world, which page scripts being off does not stop.
//
// Starting the engine and making a page and its view each hold the UI thread for a while (the
// engine's start several hundred milliseconds). None of it runs before the view's first paint, so
// the reader shows at once, blank white where the body comes; then each step runs on a turn of the
// event loop of its own, so input and painting get through between them.

#include "features/media_viewer/mail_body_engine.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QTimer;
class QVariantAnimation;
class QWebEngineProfile;
class QWebEngineView;

class MailBodyInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    MailBodyInterceptor(QUrl body, bool imagesShown, std::function<void(const QUrl &)> refused, QObject *parent);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    const QUrl _body;
    const bool _imagesShown;
    std::function<void(const QUrl &)> _refused;
};

class MailBodyPage final : public QWebEnginePage {
    Q_OBJECT
public:
    MailBodyPage(QUrl body, mail_body_engine::Hooks hooks, QWebEngineProfile *profile, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QUrl _body;
    mail_body_engine::Hooks _hooks;
};

class MailBodyView final : public MailBodyEngineView {
    Q_OBJECT
public:
    MailBodyView(const mail_body_engine::Options &options, mail_body_engine::Hooks hooks, QWidget *parent = nullptr);
    ~MailBodyView() override;

    void scrollTo(QPoint offset) override;
    // Null until the view has started (shortly after its first paint).
    QWebEngineView *webView() const { return _view; }
    QWebEnginePage *page() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Stage { Waiting, Queued, Engine, Page, Shown };
    void startSoon();
    void step();
    void makePage();
    void makeView();
    void showScrollBars(double strength);

    const mail_body_engine::Options _options;
    mail_body_engine::Hooks _hooks;
    Stage _stage = Stage::Waiting;
    MailBodyPage *_page = nullptr;
    QWebEngineView *_view = nullptr;
    // The body's scroll bars show while it scrolls and fade out after it stops. The body's timers
    // do not run (its scripts are off), so the fade is kept here.
    QTimer *_fadeDelay;
    QVariantAnimation *_fade;
    double _scrollBars = 0;
};

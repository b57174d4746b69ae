#pragma once
// A mail body in the web engine, under the rules of features/media_viewer/mail_body_engine.h: an
// off-the-record profile of its own; scripts, plugins, pings and navigate-on-drop off; cookies of
// other sites refused; every permission request denied; downloads cancelled; every request of the
// page passed through an interceptor that keeps it to http(s) and, while images are hidden, to the
// workspace's origin. Scrolling back runs in the application's script world, which page scripts
// being off does not stop.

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
    QWebEngineView *webView() const { return _view; }
    QWebEnginePage *page() const;

private:
    void showScrollBars(double strength);

    mail_body_engine::Hooks _hooks;
    QWebEngineProfile *_profile;
    QWebEngineView *_view;
    // The body's scroll bars show while it scrolls and fade out after it stops. The body's timers
    // do not run (its scripts are off), so the fade is kept here.
    QTimer *_fadeDelay;
    QVariantAnimation *_fade;
    double _scrollBars = 0;
};

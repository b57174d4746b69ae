#include "features/media_engines/mail_body_view.h"

#include "features/media_engines/media_engines.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

namespace {

// The body's scroll bars: a thin translucent grey thumb on a clear track, its strength a property
// on the root element that the view sets. Added in the application's own script world, which the
// body (its scripts off) cannot reach.
QWebEngineScript scrollBarStyle() {
    QWebEngineScript script;
    script.setName(QStringLiteral("orvel-scroll-bars"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral(R"JS((function () {
  var root = document.documentElement;
  if (!root || root.hasAttribute('data-orvel-scroll')) return;
  root.setAttribute('data-orvel-scroll', '');
  var style = document.createElement('style');
  style.textContent =
    '::-webkit-scrollbar{width:8px;height:8px;background:transparent}' +
    '::-webkit-scrollbar-track,::-webkit-scrollbar-corner{background:transparent}' +
    '::-webkit-scrollbar-thumb{border-radius:4px;' +
    'background-color:rgba(126,132,144,calc(0.25 * var(--orvel-scroll-shown, 0)))}';
  (document.head || root).appendChild(style);
})();)JS"));
    return script;
}

constexpr int kScrollBarsShownMs = 300;
constexpr int kScrollBarsFadeMs = 180;

} // namespace

MailBodyInterceptor::MailBodyInterceptor(QUrl body, bool imagesShown, std::function<void(const QUrl &)> refused,
                                         QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), _body(std::move(body)), _imagesShown(imagesShown),
      _refused(std::move(refused)) {}

void MailBodyInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (mail_body_engine::requestAllowed(info.requestUrl(), _body, _imagesShown)) return;
    info.block(true);
    if (!_refused) return;
    // Reported from the event loop, whichever thread the engine asks on.
    QMetaObject::invokeMethod(this, [refused = _refused, url = info.requestUrl()] { refused(url); }, Qt::QueuedConnection);
}

MailBodyPage::MailBodyPage(QUrl body, mail_body_engine::Hooks hooks, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), _body(std::move(body)), _hooks(std::move(hooks)) {
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        // Never a window: a link the user asked to open apart goes outside; anything else nowhere.
        if (mail_body_engine::openNewWindow(request.requestedUrl(), request.isUserInitiated())) {
            if (_hooks.openLink) _hooks.openLink(request.requestedUrl());
        } else if (_hooks.refused) {
            _hooks.refused(request.requestedUrl());
        }
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool MailBodyPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    switch (mail_body_engine::navigation(url, _body, isMainFrame, type == NavigationTypeLinkClicked)) {
    case mail_body_engine::Navigation::Allow:
        return true;
    case mail_body_engine::Navigation::OpenOutside:
        if (_hooks.openLink) _hooks.openLink(url);
        return false;
    case mail_body_engine::Navigation::Cancel:
        if (_hooks.refused) _hooks.refused(url);
        return false;
    }
    return false;
}

MailBodyView::MailBodyView(const mail_body_engine::Options &options, mail_body_engine::Hooks hooks, QWidget *parent)
    : MailBodyEngineView(parent), _hooks(std::move(hooks)), _profile(new QWebEngineProfile(this)),
      _view(new QWebEngineView(this)), _fadeDelay(new QTimer(this)), _fade(new QVariantAnimation(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    // No storage name: off the record, nothing kept on disk.
    _profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    _profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    _profile->setUrlRequestInterceptor(new MailBodyInterceptor(options.body, options.imagesShown, _hooks.refused, _profile));
    _profile->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest &request) { return !request.thirdParty; });
    connect(_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });
    QWebEngineSettings *settings = _profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // Lets a page's request for a window reach the new-window rule above (which opens none).
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    auto *page = new MailBodyPage(options.body, _hooks, _profile, _view);
    page->setBackgroundColor(Qt::white);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (_hooks.loadFinished) _hooks.loadFinished(ok);
    });
    connect(page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &position) {
        _fade->stop();
        showScrollBars(1);
        _fadeDelay->start();
        if (_hooks.scrolled) _hooks.scrolled(position.toPoint());
    });
    _fadeDelay->setSingleShot(true);
    _fadeDelay->setInterval(kScrollBarsShownMs);
    connect(_fadeDelay, &QTimer::timeout, _fade, [this] { _fade->start(); });
    _fade->setStartValue(1.0);
    _fade->setEndValue(0.0);
    _fade->setDuration(kScrollBarsFadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { showScrollBars(value.toDouble()); });
    page->scripts().insert(scrollBarStyle());
    _view->setPage(page);
    _view->setUrl(options.body);
}

MailBodyView::~MailBodyView() {
    // The page goes before its profile.
    delete _view;
    _view = nullptr;
}

void MailBodyView::showScrollBars(double strength) {
    if (strength == _scrollBars || !_view || !_view->page()) return;
    _scrollBars = strength;
    _view->page()->runJavaScript(
        QStringLiteral("document.documentElement.style.setProperty('--orvel-scroll-shown', '%1')").arg(strength),
        QWebEngineScript::ApplicationWorld);
}

QWebEnginePage *MailBodyView::page() const { return _view ? _view->page() : nullptr; }

void MailBodyView::scrollTo(QPoint offset) {
    if (!_view || !_view->page()) return;
    _view->page()->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(offset.x()).arg(offset.y()),
                                 QWebEngineScript::ApplicationWorld);
}

namespace media_engines {

void installMailBodyView() {
    mail_body_engine::setFactory([](const mail_body_engine::Options &options, mail_body_engine::Hooks hooks,
                                    QWidget *parent) -> MailBodyEngineView * {
        return new MailBodyView(options, std::move(hooks), parent);
    });
}

} // namespace media_engines

/*
 * Shows a mail body in a web view that is built in small steps after its blank white area has
 * appeared. The first paint, or a short timer, starts a chain that readies the shared profile,
 * makes the page and starts its load, then adds the view, with a return to the event loop between
 * the steps. Requests pass through an interceptor and navigations through the page, both asking
 * the same body rules; what is refused or belongs outside is reported through hooks. Scrolling
 * shows the scroll bars, and a timer and an animation fade them again.
 */
#include "features/media_engines/mail_body_view.h"

#include "features/media_engines/media_engines.h"
#include "features/media_engines/web_engine_setup.h"

#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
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
    // By then the document's elements exist, so the root and head can be found.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    // The attribute on the root keeps a second run from adding the style twice. The thumb's
    // opacity is a quarter of the strength: 1 gives 0.25, 0.5 gives 0.125, and the default of 0
    // hides it.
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
// How long a shown view waits for its first paint before it starts anyway.
constexpr int kUnpaintedStartMs = 100;

} // namespace

MailBodyInterceptor::MailBodyInterceptor(QUrl body, bool imagesShown, std::function<void(const QUrl &)> refused,
                                         QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), _body(std::move(body)), _imagesShown(imagesShown),
      _refused(std::move(refused)) {}

// Blocks first and reports second, so a request is stopped even when no one listens.
void MailBodyInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (mail_body_engine::requestAllowed(info.requestUrl(), _body, _imagesShown)) return;
    info.block(true);
    // The request object is valid only during this call, so the queued report takes its own copies
    // of the address and the callback. If the interceptor is destroyed first, the report is
    // dropped with it.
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
    // Answered with a refusal at once, so the page never waits for a prompt that is not shown.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

// Only Allow loads anything in this page. The rules are told whether a link was clicked, which
// lets them tell the reader's own choice from a redirect or a load the body started.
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
    : MailBodyEngineView(parent), _options(options), _hooks(std::move(hooks)), _fadeDelay(new QTimer(this)),
      _fade(new QVariantAnimation(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Blank white until the page draws: mail is written for white paper.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // One delay and one animation work in turn: after the last scroll the bars stay at full
    // strength for 300 ms, then fade within 180 ms, so they are gone after about 480 ms.
    _fadeDelay->setSingleShot(true);
    _fadeDelay->setInterval(kScrollBarsShownMs);
    connect(_fadeDelay, &QTimer::timeout, _fade, [this] { _fade->start(); });
    _fade->setStartValue(1.0);
    _fade->setEndValue(0.0);
    _fade->setDuration(kScrollBarsFadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { showScrollBars(value.toDouble()); });
}

// The page is a child of this widget, not of the view, so deleting the view doesn't take it along.
// The profile is shared with other bodies and is left alone.
MailBodyView::~MailBodyView() {
    // The view and the page go before the profile they draw with.
    delete _view;
    _view = nullptr;
    delete _page;
    _page = nullptr;
}

// The blank area is drawn before any work starts, so the reader sees white paper while the engine
// loads.
void MailBodyView::paintEvent(QPaintEvent *event) {
    MailBodyEngineView::paintEvent(event);
    startSoon();
}

void MailBodyView::showEvent(QShowEvent *event) {
    MailBodyEngineView::showEvent(event);
    // A view laid out with no area is never painted: it starts all the same, a moment later.
    QTimer::singleShot(kUnpaintedStartMs, this, [this] { startSoon(); });
}

// Called from each paint and from the timer after showing. Only the first call finds the Waiting
// stage, so the chain runs once.
void MailBodyView::startSoon() {
    if (_stage != Stage::Waiting) return;
    _stage = Stage::Queued;
    QTimer::singleShot(0, this, [this] { step(); });
}

// Does one stage per turn of the event loop, so input and painting get their turn between the
// costly parts. Three calls lead from Queued through Engine and Page to Shown.
void MailBodyView::step() {
    switch (_stage) {
    case Stage::Waiting:
    case Stage::Shown:
        return;
    case Stage::Queued:
        // Starts the engine when it is the process's first web view.
        web_engine_setup::mailBodyProfile();
        _stage = Stage::Engine;
        break;
    case Stage::Engine:
        makePage();
        _stage = Stage::Page;
        break;
    case Stage::Page:
        makeView();
        // The chain ends here, without queuing another step.
        _stage = Stage::Shown;
        return;
    }
    QTimer::singleShot(0, this, [this] { step(); });
}

// Order matters: the interceptor, the signal handlers and the script must be in place before the
// address is set at the end, or the first requests would go unchecked and the document could miss
// its scroll bar style.
void MailBodyView::makePage() {
    QWebEngineProfile *profile = web_engine_setup::mailBodyProfile();
    _page = new MailBodyPage(_options.body, _hooks, profile, this);
    // The page's own: the profile is every body's, each with its own address and image choice.
    _page->setUrlRequestInterceptor(new MailBodyInterceptor(_options.body, _options.imagesShown, _hooks.refused, _page));
    _page->setBackgroundColor(Qt::white);
    connect(_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (_hooks.loadFinished) _hooks.loadFinished(ok);
    });
    connect(_page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF &position) {
        // A running fade is stopped first, as its next value would dim the bars again. Starting
        // the timer anew restarts its wait, so the bars stay while scrolling goes on.
        _fade->stop();
        showScrollBars(1);
        _fadeDelay->start();
        if (_hooks.scrolled) _hooks.scrolled(position.toPoint());
    });
    _page->scripts().insert(scrollBarStyle());
    _page->setUrl(_options.body);
}

// The page may already be loading by now; the view only gives it a place on screen.
void MailBodyView::makeView() {
    _view = new QWebEngineView(this);
    _view->setPage(_page);
    layout()->addWidget(_view);
}

void MailBodyView::showScrollBars(double strength) {
    // Skips a script call when the strength hasn't changed, and does nothing before the page
    // exists.
    if (strength == _scrollBars || !_page) return;
    _scrollBars = strength;
    _page->runJavaScript(
        QStringLiteral("document.documentElement.style.setProperty('--orvel-scroll-shown', '%1')").arg(strength),
        QWebEngineScript::ApplicationWorld);
}

// Null until the chain has made the page, so callers must check it.
QWebEnginePage *MailBodyView::page() const { return _page; }

void MailBodyView::scrollTo(QPoint offset) {
    // An offset given before the page exists is dropped, not kept for later.
    if (!_page) return;
    _page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(offset.x()).arg(offset.y()),
                         QWebEngineScript::ApplicationWorld);
}

namespace media_engines {

// Must run before a mail body is created through the factory; the caller's hooks are moved into
// each new view.
void installMailBodyView() {
    web_engine_setup::prepare();
    mail_body_engine::setFactory([](const mail_body_engine::Options &options, mail_body_engine::Hooks hooks,
                                    QWidget *parent) -> MailBodyEngineView * {
        return new MailBodyView(options, std::move(hooks), parent);
    });
}

} // namespace media_engines

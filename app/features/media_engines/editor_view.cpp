/*
 * Hosts the document editor in a web view with a profile of its own and registers a factory for
 * it, so that the viewer can create one without linking to the web engine. Navigations are checked
 * by the page, while downloads and failed loads reach the owner through optional hooks.
 */
#include "features/media_engines/editor_view.h"

#include "engine_api.h"
#include "features/media_engines/media_engines.h"
#include "features/media_engines/web_engine_setup.h"

#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

EditorPage::EditorPage(QUrl editor, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), _editor(std::move(editor)) {}

// Asked by the engine before each navigation; answering false leaves the current document in
// place.
bool EditorPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) {
    return viewer_engines::editorNavigationAllowed(url, _editor, isMainFrame);
}

EditorView::EditorView(const QUrl &address, viewer_engines::EditorHooks hooks, QWidget *parent)
    : QWidget(parent), _hooks(std::move(hooks)), _profile(new QWebEngineProfile(this)), _view(new QWebEngineView(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    // Downloads are reported by the profile, not the page. As this profile serves only this view,
    // each one seen here comes from the editor.
    connect(_profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *download) {
        download->cancel();
        if (_hooks.onDownloadBlocked) _hooks.onDownloadBlocked();
    });
    auto *page = new EditorPage(address, _profile, _view);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && _hooks.onLoadError) _hooks.onLoadError();
    });
    // The page must be set before the address, or the load would start in the view's default page,
    // without the navigation check.
    _view->setPage(page);
    _view->setUrl(address);
}

// The page is a child of the view and goes with it. Left to the normal order of child deletion,
// the profile, created first, would be destroyed first.
EditorView::~EditorView() {
    // The page goes before its profile.
    delete _view;
}

namespace media_engines {

void installEditorView() {
    // Prepares the engine before the factory can be asked for a view.
    web_engine_setup::prepare();
    viewer_engines::setEditorViewFactory(
        [](const QUrl &address, viewer_engines::EditorHooks hooks, QWidget *parent) -> QWidget * {
            return new EditorView(address, std::move(hooks), parent);
        });
}

} // namespace media_engines

// The web view library's one entry installs both of its pages: the loader runs a library's entry once.
extern "C" ORVEL_EXPORT void orvel_install_editor_view() {
    media_engines::installEditorView();
    media_engines::installMailBodyView();
}

#pragma once
// The workspace's document editor page in a web view. The page may move within its own origin;
// a main-frame navigation elsewhere, any scheme but http(s) and every download are refused.

#include "features/media_viewer/viewer_engines.h"

#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

class QWebEngineView;

class EditorPage final : public QWebEnginePage {
    Q_OBJECT
public:
    EditorPage(QUrl editor, QWebEngineProfile *profile, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QUrl _editor;
};

class EditorView final : public QWidget {
    Q_OBJECT
public:
    EditorView(const QUrl &address, viewer_engines::EditorHooks hooks, QWidget *parent = nullptr);
    ~EditorView() override;

private:
    viewer_engines::EditorHooks _hooks;
    QWebEngineProfile *_profile;
    QWebEngineView *_view;
};

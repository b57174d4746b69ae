#pragma once
// The pane that shows one checked body address in the web engine (mail_body_engine.h), on white in
// every theme. The web view is the expensive part: it lives inside RetainedContent, so it is
// released 30 s after the mail page was hidden (at once on memory pressure) and made again when the
// page shows; the pane remembers where the user had scrolled and puts the new view back there once
// it has loaded.
//
// A different address is a different pane (the reader makes a new one), which starts at the top.
// Links the engine hands on (a click in the body, a new window the user asked for) open outside
// when they are http(s) or mailto without user information; anything else is dropped silently.

#include "core/base/clock.h"

#include <QPoint>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <optional>

#include "features/media_viewer/mail_body_engine.h"
class RetainedContent;

namespace mail_body {

// The address a link opens outside: http, https or mailto, parsed, without user information.
std::optional<QUrl> linkTarget(const QString &link);
// Opens linkTarget(link) with the desktop's browser or mail program; false when refused.
bool openLink(const QString &link);

// The line shown where the body would be when the web engine could not be loaded.
QString engineMissingMessage();

} // namespace mail_body

class MailBody : public QWidget {
    Q_OBJECT
public:
    MailBody(QUrl url, bool imagesShown, Clock &clock = Clock::system(), QWidget *parent = nullptr,
             std::chrono::milliseconds releaseDelay = std::chrono::milliseconds(30'000));
    ~MailBody() override;

    const QUrl &url() const { return _url; }
    // The remembered scroll offsets and whether a rebuilt view is still being put back there.
    QPoint offset() const { return _offset; }
    bool restoring() const { return _restoring; }
    // The web view now shown; null while released or when the engine is missing.
    MailBodyEngineView *view() const { return _view; }
    RetainedContent *retained() const { return _retained; }

Q_SIGNALS:
    // The current view finished loading and was scrolled to the remembered offsets.
    void loadFinished(bool ok);

private:
    QWidget *build();

    QUrl _url;
    bool _imagesShown;
    QPoint _offset;
    bool _restoring = true;
    QPointer<MailBodyEngineView> _view;
    RetainedContent *_retained = nullptr;
};

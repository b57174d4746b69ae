/*
 * Vets the links of a mail body and hosts the web view that shows it. The constructor gives
 * build() to a RetainedContent, so build() can run more than once for one pane, and each run makes
 * a new view for the same address. The hooks passed to the engine report loading and scrolling
 * back to the pane, which keeps the offset across views. _restoring is set while a new view loads,
 * so its early scroll reports do not replace that offset.
 */
#include "features/mail/mail_body.h"

#include "features/media_viewer/mail_body_engine.h"
#include "ui/retained_content.h"

#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

namespace mail_body {

std::optional<QUrl> linkTarget(const QString &link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) return std::nullopt;
    if (scheme != QLatin1String("mailto") && url.host().isEmpty()) return std::nullopt;
    return url;
}

bool openLink(const QString &link) {
    const std::optional<QUrl> target = linkTarget(link);
    return target && QDesktopServices::openUrl(*target);
}

QString engineMissingMessage() { return QStringLiteral("This message cannot be shown: the web view is not available."); }

} // namespace mail_body

MailBody::MailBody(QUrl url, bool imagesShown, Clock &clock, QWidget *parent, std::chrono::milliseconds releaseDelay)
    : QWidget(parent), _url(std::move(url)), _imagesShown(imagesShown) {
    // Mail is written for white paper, in the dark theme too.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _retained = new RetainedContent([this] { return build(); }, releaseDelay, clock, this);
    layout->addWidget(_retained);
}

MailBody::~MailBody() = default;

QWidget *MailBody::build() {
    const mail_body_engine::Factory &make = mail_body_engine::factory();
    if (!make) {
        auto *missing = new QLabel(mail_body::engineMissingMessage());
        missing->setTextFormat(Qt::PlainText);
        missing->setAlignment(Qt::AlignCenter);
        missing->setWordWrap(true);
        return missing;
    }
    _restoring = true;
    QPointer<MailBody> self(this);
    // Filled once the view exists: callbacks of a view that was since replaced are ignored.
    auto made = std::make_shared<QPointer<MailBodyEngineView>>();
    mail_body_engine::Hooks hooks{
        .openLink = [](const QUrl &link) { mail_body::openLink(link.toString()); },
        .loadFinished =
            [self, made](bool ok) {
                if (!self || !*made || self->_view != *made) return;
                if (self->isVisible()) {
                    (*made)->scrollTo(self->_offset);
                    // Cleared only after scrollTo(), so a scroll report raised by that call is
                    // still ignored.
                    if (self->_view == *made) self->_restoring = false;
                }
                Q_EMIT self->loadFinished(ok);
            },
        .scrolled =
            [self, made](QPoint offset) {
                // Drops reports from a replaced view and those made before the offset was
                // restored, which would reset it to the top.
                if (!self || !*made || self->_view != *made || self->_restoring) return;
                self->_offset = offset;
            },
    };
    MailBodyEngineView *view = make({.body = _url, .imagesShown = _imagesShown}, std::move(hooks), nullptr);
    *made = view;
    _view = view;
    return view;
}

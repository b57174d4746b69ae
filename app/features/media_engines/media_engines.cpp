#include "features/media_engines/media_engines.h"

#include "features/media_engines/editor_view.h"
#include "features/media_engines/mpv_player.h"
#include "features/media_engines/pdf_view.h"
#include "features/media_viewer/media_playback.h"
#include "features/media_viewer/viewer_engines.h"

namespace media_engines {

void install() {
    media_playback::setPlayerFactory([](bool video) -> std::unique_ptr<MediaPlayer> {
        return std::make_unique<MpvPlayer>(MpvPlayer::Options{.video = video});
    });
    viewer_engines::setPdfViewFactory([](const QByteArray &bytes, const QString &name, QWidget *parent) -> QWidget * {
        return new PdfDocumentView(bytes, name, parent);
    });
    viewer_engines::setEditorViewFactory(
        [](const QUrl &address, viewer_engines::EditorHooks hooks, QWidget *parent) -> QWidget * {
            return new EditorView(address, std::move(hooks), parent);
        });
}

} // namespace media_engines

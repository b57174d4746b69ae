#pragma once
// Files to attach from the clipboard, for the composers' paste command (Control or Command with V):
// the copied files, or else the copied image as "Pasted image.png"; an empty list when neither is
// there (the composer then pastes the text). Never fails.
//
//     const QList<NamedFile> files = co_await attachment_clipboard::clipboardAttachments();
//     if (files.isEmpty()) editor->paste(); else stage(files);

#include "core/files/named_file.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class QMimeData;

namespace attachment_clipboard {

inline constexpr auto kPastedImageName = "Pasted image.png";

// What the clipboard holds, as the platform gives it: the copied files as texts (URIs or paths),
// and the image as PNG bytes (empty without one). Either may fail.
struct Source {
    std::function<QCoro::Task<QStringList>()> files;
    std::function<QCoro::Task<QByteArray>()> pngImage;
};

// The system clipboard.
Source systemClipboard();
// The file references of copied data: its URLs, as texts.
QStringList fileReferences(const QMimeData *data);
// A "file" URI as the local path it names; any other text as a path.
QString pathOf(const QString &reference);

QCoro::Task<QList<NamedFile>> clipboardAttachments();
QCoro::Task<QList<NamedFile>> clipboardAttachments(Source source);

} // namespace attachment_clipboard

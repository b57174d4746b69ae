#pragma once
// The limits on a message's attachments and the reading of one file within them, and the files a
// drop or a paste hands the composer.
//
// A file's length is read before anything is uploaded, and its bytes are read against the same
// limit again: a file that grew after its length was read is refused, and never more than one
// byte past the limit is read.

#include "core/base/json.h"
#include "core/files/named_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QMimeData;

namespace mail_compose_intake {

inline constexpr int kMaxAttachments = 20;
inline constexpr qint64 kMaxFileBytes = 26'214'400;    // 25 MiB
inline constexpr qint64 kMaxOfflineBytes = 10'485'760; // 10 MiB kept on the device per draft

// "A message can have up to 20 attachments."
QString countMessage();
// "<name> must be non-empty and no larger than 25 MB."
QString sizeMessage(const QString &name);
// "Offline attachments can total up to 10 MB per draft. Connect to attach larger files."
QString offlineMessage();
// "Drop individual files, or zip the folder first."
QString folderMessage();

bool countFits(int existing, int adding);
bool sizeFits(qint64 length);
// Whether a file of that length still fits beside the draft's entries kept on the device.
bool offlineFits(const Json &attachments, qint64 length);

// The file's bytes, at most kMaxFileBytes; fails with sizeMessage when it turns out empty or
// larger, and with the file's read error.
QCoro::Task<QByteArray> readWithin(NamedFile file);

// The entry of a file kept on the device until it can be uploaded.
Json offlineEntry(const QString &name, const QByteArray &bytes, const Json &mailboxId);

// The local files of dropped data, in drop order; fails with folderMessage when one is a folder.
QList<NamedFile> droppedFiles(const QMimeData *data);
// The files on the clipboard: the copied files, else the copied image as "Pasted image.png";
// empty when neither is there.
QList<NamedFile> clipboardFiles(const QMimeData *data);

} // namespace mail_compose_intake

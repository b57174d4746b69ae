#pragma once
// A document of an approval request (a receipt, a preparation's file, a supplier quote): its name,
// its link and the picture shown in its preview.
//
// Links come from the server and may be relative to the workspace; only http(s) addresses without
// user information are ever fetched or handed to the system (api::attachmentUri).
//
// The preview never holds a picture at the size it was sent: it is decoded scaled into the box it
// is shown in, and a picture whose header claims more than kMaxPreviewPixels is not decoded at all
// (some formats can only be scaled after a full decode, and a forged header asks for gigabytes).

#include "core/base/json.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace approval_attachments {

inline constexpr qint64 kMaxPreviewPixels = 40'000'000;

// "name"; without one "original_name"; without both "Receipt". A present but empty "name" stays empty.
QString name(const Json &attachment);
// The "url" resolved on the session's workspace; none when blank, not http(s) or with user information.
std::optional<QUrl> link(const Session &session, const Json &attachment);
// "is_image" is true or 1.
bool isImage(const Json &attachment);

// The picture in the bytes, scaled while decoding to fit the box (never enlarged); a null image
// when the bytes are not a picture or claim more than maxSourcePixels.
QImage decodePreview(const QByteArray &bytes, QSize box, qint64 maxSourcePixels = kMaxPreviewPixels);

// Fetches the link as a plain address (no token: the server signs its document links) and decodes
// it off the user-interface thread; a null image when it cannot be fetched or decoded.
QCoro::Task<QImage> previewImage(Session &session, QUrl address, QSize box);

} // namespace approval_attachments

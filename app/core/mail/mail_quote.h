#pragma once
// Keeps the quoted inline images of a reply intact while its quoted part is edited: their "cid:"
// sources and the markers that tie them to the original message's parts.
//
//     draft["quote_image_markers"] = mail_quote::quotedImageMarkers(quoteHtml);
//     quoteHtml = mail_quote::restoreQuotedImageMarkers(editorHtml, draft["quote_image_markers"]);

#include "core/base/json.h"

#include <QString>

namespace mail_quote {

inline constexpr auto kMarkerAttribute = "data-orvel-quote-cid";

// A map from image source to marker, for every img with a non-empty source and the attribute.
Json quotedImageMarkers(const QString &html);

// Gives every img whose source (or whose "unsafe:cid:" source, set back to "cid:") is among the
// markers its marker again. Without markers the HTML comes back unchanged.
QString restoreQuotedImageMarkers(const QString &html, const Json &markers);

} // namespace mail_quote

/*
 * Carries the markers of quoted images across a change of the HTML that loses them.
 * quotedImageMarkers() records them by image source beforehand, and restoreQuotedImageMarkers()
 * puts them back on images with the same source.
 */
#include "core/mail/mail_quote.h"

#include "core/base/api.h"
#include "core/richtext/html_fragment.h"

namespace mail_quote {

Json quotedImageMarkers(const QString &html) {
    Json markers = Json::object();
    const HtmlFragment fragment = HtmlFragment::parse(html);
    for (const int image : fragment.elements("img")) {
        if (!fragment.hasAttribute(image, kMarkerAttribute)) continue;
        const QString source = fragment.attribute(image, "src");
        if (source.isEmpty()) continue;
        // Images that share a source share one entry, and the last marker wins.
        markers[json::fromQString(source)] = json::fromQString(fragment.attribute(image, kMarkerAttribute));
    }
    return markers;
}

QString restoreQuotedImageMarkers(const QString &html, const Json &markers) {
    // With nothing to restore, the text is returned as it came, without being parsed and written
    // out again.
    if (!markers.is_object() || markers.empty()) return html;
    HtmlFragment fragment = HtmlFragment::parse(html);
    const auto marker = [&markers](const QString &source) {
        const auto found = markers.find(json::fromQString(source));
        return found == markers.end() ? QString() : json::toQString(json::textForm(*found));
    };
    for (const int image : fragment.elements("img")) {
        QString source = fragment.attribute(image, "src");
        // Cutting 7 characters turns "unsafe:cid:logo" into "cid:logo", but only when that source
        // was recorded; other sources stay as they are.
        if (source.startsWith(QLatin1String("unsafe:cid:")) && markers.contains(json::fromQString(source.mid(7)))) {
            source = source.mid(7);
            fragment.setAttribute(image, "src", source);
        }
        const QString found = marker(source);
        if (!found.isEmpty()) fragment.setAttribute(image, kMarkerAttribute, found);
    }
    return fragment.toHtml();
}

} // namespace mail_quote

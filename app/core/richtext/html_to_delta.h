#pragma once
// HTML to a delta. The caller names the elements that are blocks (each starts and ends a line);
// everything else flows into the current line:
//   strong, b -> bold; em, i -> italic; u -> underline; a with an href -> link (safe_address::link);
//   h1 to h3 -> header; li -> list (bullet, or ordered inside ol); blockquote -> blockquote;
//   pre -> code-block, its white space kept; br -> a line end; img with a src -> the embed
//   {"image": src} (safe_address::image); script, style, head, title, template -> dropped.
// White space outside pre collapses as a browser shows it. Broken HTML converts as far as the
// parser reads it, and too deep a nesting is read as text (HtmlFragment); nothing fails.

#include "core/base/json.h"

#include <QString>
#include <QStringList>

namespace html_delta {

struct Options {
    // Lower-case names of the elements that are blocks.
    QStringList blockElements = defaultBlockElements();
    // When set, an hr element becomes this embed on a line of its own.
    Json ruleEmbed;

    static QStringList defaultBlockElements();
};

// Parsing a large message takes a good part of a second: the UI thread calls toDeltaLater
// (core/richtext/html_to_delta_later.h), which runs this on a worker.
Json toDelta(const QString &html, const Options &options = {});

} // namespace html_delta

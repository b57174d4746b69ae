#pragma once
// The two forms of a project document's body: the HTML the workspace stores ("content") and the
// editor's document, a canonical delta (core/richtext/delta.h) that the editor loads with
// RichTextEditor::setDelta and that the draft keeps as JSON text.
//
// Both directions use the rich-text converters' default preset. The one construct rewritten here is
// the divider: an hr element in HTML, and in the editor a line holding only the image embed whose
// source is "orvel-divider" (that source never leaves the client). An hr in any letter case, with
// attributes or self-closed, becomes a divider; a divider image whose source differs only in letter
// case or carries the converter's "unsafe:" mark is written back as "<hr>" too.
//
// A divider always stands on a line of its own in the HTML: one typed inside a line splits it, so
// that the HTML reads back as the editor showed it instead of leaving a stray empty paragraph.
//
// Opening a document must not make it dirty: for every HTML, converting to the editor's document
// and back to a delta through the editor gives the same JSON text, and converting that document to
// HTML and back gives the same document again.

#include "core/base/json.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

namespace project_document {

inline constexpr auto kDividerSource = "orvel-divider";

// The divider embed as the editor document holds it: {"image": "orvel-divider"}.
Json dividerEmbed();
// Whether an embed's source names the divider, in any letter case, with or without "unsafe:".
bool isDividerEmbed(const Json &embed);

// HTML to the editor's document (a canonical delta). Never fails.
Json projectDocumentFromHtml(const QString &html);
// The same on a worker thread: a long document takes a good part of a second to parse.
QCoro::Task<Json> projectDocumentFromHtmlLater(QString html);
// The lines of that document (delta::lines), read on a worker thread too: what the editor fills
// itself with (RichTextEditor::fillLines), so that nothing of a long document's reading is left
// for the user-interface thread.
QCoro::Task<std::vector<delta::Line>> projectDocumentLinesLater(QString html);
// The lines of a stored delta JSON text (read leniently, delta::normalize), on a worker thread.
QCoro::Task<std::vector<delta::Line>> deltaLinesLater(std::string deltaText);
// The editor's document (any delta, read leniently) to HTML.
QString projectDocumentHtml(const Json &document);
// One line of a canonical delta as projectDocumentHtml writes it, to be joined with
// delta_html::LineWriter in the default preset: a line with a divider becomes the lines around it
// and the divider's own. projectDocumentHtml is this over every line, so an editor that keeps the
// written lines per block gives the same HTML while writing only the lines an edit touched.
std::vector<delta_html::LineHtml> projectLineHtml(const delta::Line &line);

} // namespace project_document

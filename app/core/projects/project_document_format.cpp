#include "core/projects/project_document_format.h"

#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_to_delta.h"
#include "core/richtext/html_to_delta_later.h"

namespace project_document {

Json dividerEmbed() { return Json{{"image", kDividerSource}}; }

bool isDividerEmbed(const Json &) { return false; }

Json projectDocumentFromHtml(const QString &html) { return html_delta::toDelta(html); }

QCoro::Task<Json> projectDocumentFromHtmlLater(QString html) { co_return co_await html_delta::toDeltaLater(html); }

QString projectDocumentHtml(const Json &document) { return delta_html::toHtml(document); }

} // namespace project_document

#include "core/projects/project_document_format.h"

#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_to_delta.h"
#include "core/richtext/html_to_delta_later.h"

#include <QRegularExpression>
#include <string>
#include <string_view>
#include <vector>

namespace project_document {
namespace {

// What the converters write for a divider standing alone on a plain line.
constexpr std::string_view kDividerParagraph = R"(<p><img src="orvel-divider"></p>)";

const QRegularExpression &dividerSourcePattern() {
    static const QRegularExpression pattern(QStringLiteral("^(?:unsafe:)?orvel-divider$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Any divider image the converter may still have written inside a line.
const QRegularExpression &dividerImagePattern() {
    static const QRegularExpression pattern(QStringLiteral(R"re(<img\b[^>]*src="(?:unsafe:)?orvel-divider"[^>]*>)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

html_delta::Options readOptions() {
    html_delta::Options options;
    options.ruleEmbed = dividerEmbed();
    return options;
}

// A divider the converter writes as kDividerParagraph: the exact embed, alone on a plain line.
bool writtenAsParagraph(const delta::Line &line) {
    return line.pieces.size() == 1 && line.attributes.empty() && line.pieces.front().insert == dividerEmbed() &&
           line.pieces.front().attributes.empty();
}

// Whether some divider shares its line, carries attributes or is spelt another way.
bool needsSplitting(const std::vector<delta::Line> &lines) {
    for (const delta::Line &line : lines) {
        for (const delta::Piece &piece : line.pieces) {
            if (piece.embed && isDividerEmbed(piece.insert) && !writtenAsParagraph(line)) return true;
        }
    }
    return false;
}

// The delta with every divider on a plain line of its own: the text around a divider keeps its
// line's block attributes, on a line before and a line after it.
Json splitAtDividers(const std::vector<delta::Line> &lines) {
    delta::Builder builder;
    for (const delta::Line &line : lines) {
        bool open = true; // the line's own end is still to be written (an empty line included)
        for (const delta::Piece &piece : line.pieces) {
            if (piece.embed && isDividerEmbed(piece.insert)) {
                if (!builder.lineEmpty()) builder.endLine(line.attributes);
                builder.embed(dividerEmbed());
                builder.endLine();
                open = false;
                continue;
            }
            if (piece.embed) builder.embed(piece.insert, piece.attributes);
            else builder.text(piece.text, piece.attributes);
            open = true;
        }
        if (open) builder.endLine(line.attributes);
    }
    return builder.finish();
}

} // namespace

Json dividerEmbed() { return Json{{"image", kDividerSource}}; }

bool isDividerEmbed(const Json &embed) {
    if (!embed.is_object()) return false;
    const auto image = embed.find("image");
    if (image == embed.end() || !image->is_string()) return false;
    const std::string &source = image->get_ref<const std::string &>();
    // Cheap refusal first: this runs for every embed on every edit.
    if (source.size() < 13 || source.size() > 20) return false;
    return dividerSourcePattern().match(QString::fromStdString(source)).hasMatch();
}

Json projectDocumentFromHtml(const QString &html) { return html_delta::toDelta(html, readOptions()); }

QCoro::Task<Json> projectDocumentFromHtmlLater(QString html) {
    return html_delta::toDeltaLater(std::move(html), readOptions());
}

QString projectDocumentHtml(const Json &document) {
    const Json ops = delta::normalize(document);
    const std::vector<delta::Line> lines = delta::lines(ops);
    std::string html = needsSplitting(lines) ? delta_html::canonicalToHtml(splitAtDividers(lines), delta_html::Preset::Default)
                                             : delta_html::canonicalToHtml(ops, delta_html::Preset::Default);
    std::string out;
    out.reserve(html.size());
    for (size_t at = 0;;) {
        const size_t found = html.find(kDividerParagraph, at);
        if (found == std::string::npos) {
            out.append(html, at, std::string::npos);
            break;
        }
        out.append(html, at, found - at);
        out += "<hr>";
        at = found + kDividerParagraph.size();
    }
    QString result = QString::fromStdString(out);
    if (result.contains(QLatin1String("ivider"), Qt::CaseInsensitive)) result.replace(dividerImagePattern(), QStringLiteral("<hr>"));
    return result;
}

} // namespace project_document

#include "core/projects/project_document_format.h"

#include "core/base/worker_task.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"
#include "core/richtext/html_to_delta.h"
#include "core/richtext/html_to_delta_later.h"

#include <QRegularExpression>
#include <algorithm>
#include <cctype>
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

// Whether a divider shares this line, carries attributes or is spelt another way.
bool needsSplitting(const delta::Line &line) {
    for (const delta::Piece &piece : line.pieces) {
        if (piece.embed && isDividerEmbed(piece.insert) && !writtenAsParagraph(line)) return true;
    }
    return false;
}

// The line with every divider on a plain line of its own: the text around a divider keeps the
// line's block attributes, on a line before and a line after it.
Json splitAtDividers(const delta::Line &line) {
    delta::Builder builder;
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
    return builder.finish();
}

// A line as the converter writes it, its divider written as "<hr>".
delta_html::LineHtml writtenLine(const delta::Line &line) {
    delta_html::LineHtml out = delta_html::lineHtml(line);
    std::string &html = out.html;
    if (html == kDividerParagraph) {
        html = "<hr>";
        return out;
    }
    // Any divider image the converter may still have written inside a line; most lines name none.
    constexpr std::string_view word = "ivider";
    const auto found = std::search(html.begin(), html.end(), word.begin(), word.end(),
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    if (found == html.end()) return out;
    QString text = QString::fromStdString(html);
    if (!dividerImagePattern().match(text).hasMatch()) return out;
    text.replace(dividerImagePattern(), QStringLiteral("<hr>"));
    html = text.toStdString();
    return out;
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

QCoro::Task<std::vector<delta::Line>> projectDocumentLinesLater(QString html) {
    return worker::run([html = std::move(html)] { return delta::lines(delta::normalize(projectDocumentFromHtml(html))); });
}

QCoro::Task<std::vector<delta::Line>> deltaLinesLater(std::string deltaText) {
    return worker::run([text = std::move(deltaText)] {
        return delta::lines(delta::normalize(Json::parse(text, nullptr, false)));
    });
}

QString projectDocumentHtml(const Json &document) {
    const Json ops = delta::normalize(document);
    delta_html::LineWriter writer(delta_html::Preset::Default);
    for (const delta::Line &line : delta::lines(ops)) {
        for (const delta_html::LineHtml &written : projectLineHtml(line)) writer.add(written);
    }
    return QString::fromStdString(writer.finish());
}

std::vector<delta_html::LineHtml> projectLineHtml(const delta::Line &line) {
    std::vector<delta_html::LineHtml> out;
    if (!needsSplitting(line)) {
        out.push_back(writtenLine(line));
        return out;
    }
    for (const delta::Line &part : delta::lines(splitAtDividers(line))) out.push_back(writtenLine(part));
    return out;
}

} // namespace project_document

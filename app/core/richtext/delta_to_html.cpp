#include "core/richtext/delta_to_html.h"

#include "core/richtext/delta.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/safe_address.h"

#include <string_view>

namespace delta_html {
namespace {

constexpr std::string_view kEmailQuote = R"(<blockquote style="margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex">)";
constexpr std::string_view kEmailCode = R"(<pre style="white-space:pre-wrap;font-family:monospace">)";

const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

bool flag(const Json &attributes, const char *key) {
    const Json *value = member(attributes, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::string text(const Json &attributes, const char *key) {
    const Json *value = member(attributes, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

int header(const Json &attributes) {
    const Json *value = member(attributes, delta::kHeader);
    return value && value->is_number_integer() ? value->get<int>() : 0;
}

// Text of a line outside code: a blank at the start or the end of the line or after another blank
// would collapse when shown, so it is written as &nbsp;.
void writeText(std::string &out, std::string_view value, bool &afterBlank, bool lastOfLine) {
    std::string piece;
    piece.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ' ' && (afterBlank || (lastOfLine && i + 1 == value.size()))) {
            html_fragment::appendEscaped(out, piece, false);
            piece.clear();
            out += "&nbsp;";
            afterBlank = false;
            continue;
        }
        piece += c;
        afterBlank = c == ' ';
    }
    html_fragment::appendEscaped(out, piece, false);
}

void writeInline(std::string &out, const delta::Line &line, bool code) {
    if (line.pieces.empty()) {
        if (!code) out += "<br>";
        return;
    }
    bool afterBlank = true;
    for (size_t i = 0; i < line.pieces.size(); ++i) {
        const delta::Piece &piece = line.pieces[i];
        if (piece.embed) {
            const Json *image = member(piece.insert, "image");
            if (image && image->is_string()) {
                out += "<img src=\"";
                html_fragment::appendEscaped(out, safe_address::image(QString::fromStdString(image->get<std::string>())).toStdString(), true);
                out += "\">";
            }
            afterBlank = false;
            continue;
        }
        const std::string link = text(piece.attributes, delta::kLink);
        const bool bold = flag(piece.attributes, delta::kBold);
        const bool italic = flag(piece.attributes, delta::kItalic);
        const bool underline = flag(piece.attributes, delta::kUnderline);
        if (!link.empty()) {
            out += "<a href=\"";
            html_fragment::appendEscaped(out, safe_address::link(QString::fromStdString(link)).toStdString(), true);
            out += "\" target=\"_blank\">";
        }
        if (bold) out += "<strong>";
        if (italic) out += "<em>";
        if (underline) out += "<u>";
        if (code) {
            html_fragment::appendEscaped(out, piece.text, false);
        } else {
            writeText(out, piece.text, afterBlank, i + 1 == line.pieces.size());
        }
        if (underline) out += "</u>";
        if (italic) out += "</em>";
        if (bold) out += "</strong>";
        if (!link.empty()) out += "</a>";
    }
}

// One line in its own element: a heading or a paragraph.
void writeLine(std::string &out, const delta::Line &line) {
    const int level = header(line.attributes);
    if (level >= 1 && level <= 3) {
        const char tag[] = {'h', static_cast<char>('0' + level), 0};
        out += "<" + std::string(tag) + ">";
        writeInline(out, line, false);
        out += "</" + std::string(tag) + ">";
        return;
    }
    out += "<p>";
    writeInline(out, line, false);
    out += "</p>";
}

enum class Group { Code, List, Quote, None };

Group groupOf(const delta::Line &line) {
    if (flag(line.attributes, delta::kCodeBlock)) return Group::Code;
    if (!text(line.attributes, delta::kList).empty()) return Group::List;
    if (flag(line.attributes, delta::kBlockquote)) return Group::Quote;
    return Group::None;
}

} // namespace

std::string canonicalToHtml(const Json &value, Preset preset) {
    const std::vector<delta::Line> lines = delta::lines(value);
    const bool email = preset == Preset::Email;
    std::string out;
    size_t i = 0;
    while (i < lines.size()) {
        const delta::Line &first = lines[i];
        switch (groupOf(first)) {
        case Group::Code: {
            out += email ? kEmailCode : std::string_view("<pre>");
            std::string body;
            for (size_t from = i; i < lines.size() && groupOf(lines[i]) == Group::Code; ++i) {
                if (i > from) body += '\n';
                writeInline(body, lines[i], true);
            }
            // A parser drops one line break right after <pre>, and a final break ends no line.
            if (lines[i - 1].pieces.empty()) body += '\n';
            if (body.starts_with('\n')) out += '\n';
            out += body;
            out += "</pre>";
            break;
        }
        case Group::List: {
            const std::string kind = text(first.attributes, delta::kList);
            const char *tag = kind == "ordered" ? "ol" : "ul";
            out += std::string("<") + tag + ">";
            for (; i < lines.size() && groupOf(lines[i]) == Group::List && text(lines[i].attributes, delta::kList) == kind; ++i) {
                out += "<li>";
                writeInline(out, lines[i], false);
                out += "</li>";
            }
            out += std::string("</") + tag + ">";
            break;
        }
        case Group::Quote:
            out += email ? kEmailQuote : std::string_view("<blockquote>");
            for (; i < lines.size() && groupOf(lines[i]) == Group::Quote; ++i) writeLine(out, lines[i]);
            out += "</blockquote>";
            break;
        case Group::None:
            writeLine(out, first);
            ++i;
            break;
        }
    }
    return out;
}

QString toHtml(const Json &value, Preset preset) {
    return QString::fromStdString(canonicalToHtml(delta::normalize(value), preset));
}

} // namespace delta_html

/*
 * Writes a rich-text document as HTML, in bare tags or, for the Email preset, with inline styles
 * on quotes and code. toHtml() normalizes the value first and passes it to canonicalToHtml(),
 * which turns each line into a LineHtml without looking at its neighbours. LineWriter then joins
 * them in document order: it opens a wrapper when the kind of line changes, adds further lines of
 * that kind and closes it at the next change or in finish(). Code waits in _code until its block
 * closes, because its first and last lines decide which extra breaks are written.
 */
#include "core/richtext/delta_to_html.h"

#include "core/richtext/delta.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/safe_address.h"

#include <string_view>

namespace delta_html {
namespace {

// The styles sit on the elements because many mail programs ignore style sheets.
constexpr std::string_view kEmailQuote = R"(<blockquote style="margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex">)";
constexpr std::string_view kEmailCode = R"(<pre style="white-space:pre-wrap;font-family:monospace">)";

const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Only a real true counts. That suffices for canonical deltas, where normalize() has turned a
// stored 1 into true; a raw delta would lose such bold or italic text.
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
    // Ordinary characters gather in piece and are flushed before each &nbsp;, which must not pass
    // through the escaping itself. With "a  b" the first blank stays and the second is replaced,
    // giving "a &nbsp;b".
    std::string piece;
    piece.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ' ' && (afterBlank || (lastOfLine && i + 1 == value.size()))) {
            html_fragment::appendEscaped(out, piece, false);
            piece.clear();
            out += "&nbsp;";
            // A non-breaking space does not collapse, so the next blank may be an ordinary one
            // again, which leaves places where a long gap can wrap.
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
        // An element without content would collapse to no height; the break keeps the empty line
        // visible. In code the line break added by LineWriter does that.
        if (!code) out += "<br>";
        return;
    }
    // Starts as true so that a blank at the start of the line is replaced. It is shared by all
    // pieces, so two blanks split between a plain and a bold run are still noticed.
    bool afterBlank = true;
    for (size_t i = 0; i < line.pieces.size(); ++i) {
        const delta::Piece &piece = line.pieces[i];
        if (piece.embed) {
            // Only an embed with a textual "image" writes anything; other embeds leave no trace in
            // the HTML.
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
        // Closing tags run in the reverse order of the opening ones, with the link outermost, so
        // the elements nest properly.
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
        // The range check above keeps the level to one digit: 2 gives '0' + 2, thus "h2".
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

// The order decides when a line has several block attributes: code wins over a list, and a list
// over a quote. A header is no kind of its own, so a heading stands alone like a paragraph, or
// sits as a heading inside a quote.
LineHtml::Kind kindOf(const delta::Line &line) {
    if (flag(line.attributes, delta::kCodeBlock)) return LineHtml::Kind::Code;
    if (!text(line.attributes, delta::kList).empty()) return LineHtml::Kind::List;
    if (flag(line.attributes, delta::kBlockquote)) return LineHtml::Kind::Quote;
    return LineHtml::Kind::Paragraph;
}

} // namespace

LineHtml lineHtml(const delta::Line &line) {
    LineHtml out;
    out.kind = kindOf(line);
    // An empty code line has no HTML at all, so LineWriter needs this flag to notice one at the
    // end of a block.
    out.empty = line.pieces.empty();
    switch (out.kind) {
    case LineHtml::Kind::Code:
        writeInline(out.html, line, true);
        break;
    case LineHtml::Kind::List:
        out.ordered = text(line.attributes, delta::kList) == "ordered";
        out.html += "<li>";
        writeInline(out.html, line, false);
        out.html += "</li>";
        break;
    case LineHtml::Kind::Quote:
    case LineHtml::Kind::Paragraph:
        writeLine(out.html, line);
        break;
    }
    return out;
}

LineWriter::LineWriter(Preset preset, size_t expectedSize) : _preset(preset) { _out.reserve(expectedSize); }

void LineWriter::add(const LineHtml &line) {
    // A paragraph stands alone; lists group items of one kind, quotes and code their lines.
    const bool continues = _open != LineHtml::Kind::Paragraph && line.kind == _open &&
                           (line.kind != LineHtml::Kind::List || line.ordered == _ordered);
    // Two bullets followed by a numbered item give one <ul> with two items, then a new <ol>.
    // Paragraph also means that no wrapper is open, so closing after one writes nothing.
    if (!continues) {
        close();
        open(line);
    }
    if (line.kind != LineHtml::Kind::Code) {
        _out += line.html;
        return;
    }
    // Breaks go between code lines, not after them. The separate flag is needed because _code is
    // still empty after an empty first line: "" and "x" must give "\nx".
    if (_codeStarted) _code += '\n';
    _code += line.html;
    _codeStarted = true;
    _codeEndsEmpty = line.empty;
}

void LineWriter::open(const LineHtml &line) {
    const bool email = _preset == Preset::Email;
    _open = line.kind;
    _ordered = line.ordered;
    switch (line.kind) {
    case LineHtml::Kind::Code:
        _out += email ? kEmailCode : std::string_view("<pre>");
        _code.clear();
        _codeStarted = false;
        _codeEndsEmpty = false;
        break;
    case LineHtml::Kind::List:
        _out += line.ordered ? "<ol>" : "<ul>";
        break;
    case LineHtml::Kind::Quote:
        _out += email ? kEmailQuote : std::string_view("<blockquote>");
        break;
    case LineHtml::Kind::Paragraph:
        break;
    }
}

void LineWriter::close() {
    switch (_open) {
    case LineHtml::Kind::Code:
        // A parser drops one line break right after <pre>, and a final break ends no line.
        if (_codeEndsEmpty) _code += '\n';
        // Lines "" and "x" are written as "\n\nx", of which a parser drops the first break. Lines
        // "a" and "" become "a\n\n", so the last empty line remains visible.
        if (_code.starts_with('\n')) _out += '\n';
        _out += _code;
        _out += "</pre>";
        _code.clear();
        break;
    case LineHtml::Kind::List:
        _out += _ordered ? "</ol>" : "</ul>";
        break;
    case LineHtml::Kind::Quote:
        _out += "</blockquote>";
        break;
    case LineHtml::Kind::Paragraph:
        break;
    }
    // Marks the wrapper as closed, so another close() does not write the end tag twice.
    _open = LineHtml::Kind::Paragraph;
}

// The last wrapper is still open until this call. The text is moved out, so the writer is spent
// afterwards.
std::string LineWriter::finish() {
    close();
    return std::move(_out);
}

std::string canonicalToHtml(const Json &value, Preset preset) {
    LineWriter writer(preset);
    for (const delta::Line &line : delta::lines(value)) writer.add(lineHtml(line));
    return writer.finish();
}

// normalize() gives at least one line end, so even an empty value comes out as "<p><br></p>".
QString toHtml(const Json &value, Preset preset) {
    return QString::fromStdString(canonicalToHtml(delta::normalize(value), preset));
}

} // namespace delta_html

/*
 * Parses HTML into a flat list of nodes, then reads, changes and writes back from that list.
 * Parsing first estimates the nesting from the raw tags; input nested too deeply is reduced to
 * text and line breaks before gumbo sees it. Gumbo's tree is then copied into nodes that refer to
 * each other by index, so nothing of gumbo's outlives the parse. Writing back and reading the text
 * walk those nodes with an explicit stack. An element's byte offset leads back to the source,
 * which is how a message is split at its first rule.
 */
#include "core/richtext/html_fragment.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace html_fragment {
namespace {

// Parse errors are only counted, never shown: recording a handful is enough.
constexpr int kMaxParseErrors = 16;

// The nesting estimate skips these because nothing nests inside them, and toHtml writes them
// without content or end tag.
constexpr std::array kVoidElements{"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                   "source", "track", "wbr", "param", "keygen", "basefont", "bgsound", "frame"};
// Elements whose end tag a parser implies, so that an unclosed run of them does not nest.
constexpr std::array kImpliedEndElements{"p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
                                         "thead", "tbody", "tfoot", "rb", "rt", "rp", "colgroup", "caption"};
// Tags that stand for a line break when a fragment is read as text.
constexpr std::array kBreakingElements{"br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                       "blockquote", "pre", "ul", "ol", "table"};
// Entities are not decoded inside these elements, so toHtml writes their text as it stands;
// escaping would change a && b in a script.
constexpr std::array kRawTextElements{"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
constexpr std::array kHiddenTextElements{"script", "style", "template", "title", "head"};

// Comparing with a string_view compares characters, not pointers. The match is exact, so the name
// must already be in lower case.
template <size_t N>
bool among(const std::array<const char *, N> &names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [name](const char *item) { return name == item; });
}

// The cast to unsigned char is needed: std::tolower is undefined for the negative values a byte of
// a UTF-8 sequence can have as a char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Walks the tags of HTML source text without building anything: for each tag its lower-case name,
// whether it closes and whether it closes itself; text between tags goes to onText. Comments and
// declarations are skipped; a quoted attribute value may hold ">".
template <typename OnTag, typename OnText>
void scanTags(std::string_view html, OnTag onTag, OnText onText) {
    // i is where the scan stands, textStart where the text not yet reported begins. Both move to
    // the end of a tag together, so no text is reported twice.
    size_t i = 0;
    size_t textStart = 0;
    const size_t size = html.size();
    while (i < size) {
        if (html[i] != '<' || i + 1 >= size) {
            ++i;
            continue;
        }
        const char next = html[i + 1];
        const bool closing = next == '/' && i + 2 < size && isAsciiLetter(html[i + 2]);
        const bool opening = isAsciiLetter(next);
        const bool comment = html.substr(i, 4) == "<!--";
        // In "a < b" no tag starts at the '<', so it stays part of the running text.
        if (!closing && !opening && !comment && next != '!' && next != '?') {
            ++i;
            continue;
        }
        // Reported before the tag itself, so that the callbacks run in source order. The text is
        // empty when two tags touch.
        onText(html.substr(textStart, i - textStart));
        size_t end;
        if (comment) {
            // A comment that is never closed takes the rest of the input.
            end = html.find("-->", i + 4);
            end = end == std::string_view::npos ? size : end + 3;
        } else {
            size_t j = i + (closing ? 2 : 1);
            const size_t nameStart = j;
            while (j < size && !std::isspace(static_cast<unsigned char>(html[j])) && html[j] != '/' && html[j] != '>') ++j;
            const std::string name = lower(html.substr(nameStart, j - nameStart));
            // The last character that is not a blank decides two things: a quote opens a value
            // only right after '=', and a '/' just before the '>' marks a tag that closes itself.
            char lastSignificant = 0;
            bool selfClosing = false;
            while (j < size && html[j] != '>') {
                const char c = html[j];
                if ((c == '"' || c == '\'') && lastSignificant == '=') {
                    // Continues after the matching quote. Without one, the tag runs to the end of
                    // the input.
                    const size_t quoteEnd = html.find(c, j + 1);
                    j = quoteEnd == std::string_view::npos ? size : quoteEnd + 1;
                    // Replaces the remembered '=', so that the next quote character is not taken
                    // for the start of another value.
                    lastSignificant = c;
                    continue;
                }
                if (!std::isspace(static_cast<unsigned char>(c))) lastSignificant = c;
                ++j;
            }
            selfClosing = lastSignificant == '/';
            end = j < size ? j + 1 : size;
            // Declarations such as a doctype take this path to find their end, but are not
            // reported as tags.
            if (opening || closing) onTag(std::string_view(name), closing, selfClosing);
        }
        i = end;
        textStart = end;
    }
    onText(html.substr(std::min(textStart, size)));
}

// An end tag takes off one level whatever its name, and never goes below zero, so stray end tags
// cannot offset later start tags. Three unclosed div tags give 3; ul, li, ul, li gives 2, because
// li is not counted.
int estimatedNesting(std::string_view html) {
    int depth = 0;
    int deepest = 0;
    scanTags(
        html,
        [&](std::string_view name, bool closing, bool selfClosing) {
            if (selfClosing || among(kVoidElements, name) || among(kImpliedEndElements, name)) return;
            if (closing) {
                depth = std::max(0, depth - 1);
            } else {
                deepest = std::max(deepest, ++depth);
            }
        },
        [](std::string_view) {});
    return deepest;
}

// The source with its tags dropped and its line-breaking tags turned into br: nothing nests.
std::string flattened(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool broken = true; // no break before the first text, nor two in a row
    scanTags(
        html,
        [&](std::string_view name, bool, bool) {
            // Start and end tags both count as breaks. For a div holding a p with "a", followed by
            // a p with "b", the result is "a", one br, "b": the two end tags and the next start
            // tag share a single break.
            if (broken || !among(kBreakingElements, name)) return;
            out += "<br>";
            broken = true;
        },
        [&](std::string_view text) {
            // The text is copied still escaped, as gumbo decodes the entities when it parses the
            // result. Text of blanks alone does not make room for another break.
            out += text;
            if (std::any_of(text.begin(), text.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); }))
                broken = false;
        });
    return out;
}

// Gumbo has names only for the tags it knows. For others the name is cut from the tag as written,
// which points into the parsed input, so that buffer must still be alive here. The result is empty
// when there is no such text.
std::string elementName(const GumboElement &element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return lower(std::string_view(piece.data, piece.length));
}

// Gumbo frees with the allocator of the options given. parse starts from the same defaults and
// leaves the allocator alone, so the two match.
struct GumboDeleter {
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

} // namespace
} // namespace html_fragment


// The temporary string lives until the call returns, which is enough because the other overload
// copies it.
HtmlFragment HtmlFragment::parse(const QString &html) { return parse(std::string_view(html.toStdString())); }

HtmlFragment HtmlFragment::parse(std::string_view utf8) {
    HtmlFragment fragment;
    fragment._source.assign(utf8);
    std::string parsed;
    const std::string *input = &fragment._source;
    // A nesting of exactly kMaxNesting is still parsed as a tree.
    if (html_fragment::estimatedNesting(utf8) > kMaxNesting) {
        fragment._readAsText = true;
        parsed = html_fragment::flattened(utf8);
        input = &parsed;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = html_fragment::kMaxParseErrors;
    const std::unique_ptr<GumboOutput, html_fragment::GumboDeleter> output(gumbo_parse_with_options(&options, input->data(), input->size()));

    // The root is added before the check, so node 0 exists even when parsing fails; toHtml and
    // text rely on it and then return an empty string.
    fragment._nodes.push_back(Node{});
    if (!output || !output->root || output->root->type != GUMBO_NODE_ELEMENT) return fragment;
    // Pre-order with an explicit stack: nesting depth costs memory, never the call stack.
    std::vector<std::pair<const GumboNode *, int>> stack;
    const GumboVector &top = output->root->v.element.children;
    // Pushed last to first, so that the first child is popped first and the nodes are numbered in
    // document order.
    for (unsigned i = top.length; i-- > 0;) stack.emplace_back(static_cast<const GumboNode *>(top.data[i]), 0);
    while (!stack.empty()) {
        const auto [source, parent] = stack.back();
        stack.pop_back();
        Node node;
        node.parent = parent;
        switch (source->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement &element = source->v.element;
            node.kind = Kind::Element;
            node.name = html_fragment::elementName(element);
            node.attributes.reserve(element.attributes.length);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
                node.attributes.emplace_back(attribute->name, attribute->value);
            }
            // After a fall-back to text, gumbo's offsets refer to the flattened copy and not to
            // _source, so they are not kept.
            if (element.original_tag.data && !fragment._readAsText) node.sourceOffset = element.start_pos.offset;
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            node.kind = Kind::Text;
            node.text = source->v.text.text;
            break;
        case GUMBO_NODE_COMMENT:
            node.kind = Kind::Comment;
            node.text = source->v.text.text;
            break;
        default:
            // Continues the outer loop: the node gets no index and its children are not visited.
            continue;
        }
        // The node's index is the list's size before it is added. A parent is therefore stored
        // before its children, and its own index is always the lower one.
        const int index = static_cast<int>(fragment._nodes.size());
        fragment._nodes[static_cast<size_t>(parent)].children.push_back(index);
        fragment._nodes.push_back(std::move(node));
        if (source->type == GUMBO_NODE_ELEMENT || source->type == GUMBO_NODE_TEMPLATE) {
            const GumboVector &children = source->v.element.children;
            for (unsigned i = children.length; i-- > 0;) stack.emplace_back(static_cast<const GumboNode *>(children.data[i]), index);
        }
    }
    return fragment;
}

std::vector<int> HtmlFragment::elements(std::string_view name) const {
    // Nodes are stored in document order.
    std::vector<int> out;
    for (size_t i = 0; i < _nodes.size(); ++i) {
        if (_nodes[i].kind == Kind::Element && _nodes[i].name == name) out.push_back(static_cast<int>(i));
    }
    return out;
}

// The result is also empty for an attribute present without a value; hasAttribute tells the two
// cases apart. The index is not checked, so it must be one of this fragment's nodes.
QString HtmlFragment::attribute(int element, std::string_view name) const {
    for (const auto &[key, value] : node(element).attributes) {
        if (key == name) return QString::fromStdString(value);
    }
    return {};
}

bool HtmlFragment::hasAttribute(int element, std::string_view name) const {
    const auto &attributes = node(element).attributes;
    return std::any_of(attributes.begin(), attributes.end(), [name](const auto &pair) { return pair.first == name; });
}

// A present attribute keeps its place, a new one goes last. The value is given unescaped, since
// toHtml escapes it. _source does not change, so sourceIndex still refers to the HTML as parsed.
void HtmlFragment::setAttribute(int element, std::string_view name, const QString &value) {
    auto &attributes = _nodes[static_cast<size_t>(element)].attributes;
    for (auto &[key, current] : attributes) {
        if (key == name) {
            current = value.toStdString();
            return;
        }
    }
    attributes.emplace_back(std::string(name), value.toStdString());
}

QString HtmlFragment::toHtml() const {
    std::string out;
    out.reserve(_source.size() + 64);
    // (node, whether its end is due): an element is visited twice, to open and to close it.
    std::vector<std::pair<int, bool>> stack;
    const auto &top = _nodes.front().children;
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, false);
    while (!stack.empty()) {
        const auto [index, closing] = stack.back();
        stack.pop_back();
        const Node &current = node(index);
        if (closing) {
            out += "</" + current.name + ">";
            continue;
        }
        switch (current.kind) {
        case Kind::Text: {
            // Only the root has no parent, and it is never put on the stack, so this index is
            // valid.
            const Node &parent = node(current.parent);
            if (parent.kind == Kind::Element && html_fragment::among(html_fragment::kRawTextElements, parent.name)) {
                out += current.text;
            } else {
                html_fragment::appendEscaped(out, current.text, false);
            }
            break;
        }
        case Kind::Comment:
            out += "<!--" + current.text + "-->";
            break;
        case Kind::Element: {
            out += "<" + current.name;
            for (const auto &[key, value] : current.attributes) {
                out += " " + key + "=\"";
                html_fragment::appendEscaped(out, value, true);
                out += "\"";
            }
            out += ">";
            // Leaving here skips the push of the closing entry, so no end tag is written.
            if (html_fragment::among(html_fragment::kVoidElements, current.name)) break;
            // The parser drops a line break right after these start tags; one written there
            // keeps a leading line break of the content.
            if ((current.name == "pre" || current.name == "textarea" || current.name == "listing") &&
                !current.children.empty() && node(current.children.front()).kind == Kind::Text &&
                node(current.children.front()).text.starts_with('\n'))
                out += "\n";
            // The closing entry goes below the children, so it is popped once they and everything
            // inside them are written.
            stack.emplace_back(index, true);
            for (auto it = current.children.rbegin(); it != current.children.rend(); ++it) stack.emplace_back(*it, false);
            break;
        }
        case Kind::Root:
            break;
        }
    }
    return QString::fromStdString(out);
}

// Nothing is put between elements: two paragraphs "a" and "b" read as "ab".
QString HtmlFragment::text() const {
    std::string out;
    std::vector<int> stack(_nodes.front().children.rbegin(), _nodes.front().children.rend());
    while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        const Node &current = node(index);
        if (current.kind == Kind::Text) out += current.text;
        // Skipping a hidden element here leaves its children off the stack, and so its whole
        // subtree out.
        if (current.kind != Kind::Element || html_fragment::among(html_fragment::kHiddenTextElements, current.name)) continue;
        stack.insert(stack.end(), current.children.rbegin(), current.children.rend());
    }
    return QString::fromStdString(out);
}

// Only elements have an offset, so text and comment nodes give -1.
qsizetype HtmlFragment::sourceIndex(int index) const {
    const std::int64_t offset = node(index).sourceOffset;
    if (offset < 0 || static_cast<size_t>(offset) > _source.size()) return -1;
    // Decoding the bytes before the element counts its UTF-16 units: after "é", two bytes in
    // UTF-8, offset 2 becomes index 1. The cost grows with the offset, at each call.
    return QString::fromUtf8(_source.data(), static_cast<qsizetype>(offset)).size();
}

namespace html_fragment {

// Works byte by byte, which leaves other UTF-8 sequences whole: none of their bytes can equal one
// of the ASCII characters escaped here.
void appendEscaped(std::string &out, std::string_view text, bool attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            // U+00A0 is C2 A0 in UTF-8.
            if (static_cast<unsigned char>(c) == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xa0) {
                out += "&nbsp;";
                ++i;
            } else {
                out += c;
            }
        }
    }
}

QString text(const QString &html) { return HtmlFragment::parse(html).text(); }

// Body and quote joined give the input again, unchanged, because both are cut from it and not
// written from the parsed nodes.
QuoteSplit splitBeforeFirstRule(const QString &html) {
    const HtmlFragment fragment = HtmlFragment::parse(html);
    for (const int rule : fragment.elements("hr")) {
        const qsizetype at = fragment.sourceIndex(rule);
        // Only a rule written in the source, where its tag really starts.
        if (at < 0 || !html.mid(at, 3).startsWith(QLatin1StringView("<hr"), Qt::CaseInsensitive)) continue;
        return {html.left(at), html.mid(at)};
    }
    // Also the result for HTML nested too deeply, as the flattened text has no hr elements left.
    return {html, {}};
}

} // namespace html_fragment

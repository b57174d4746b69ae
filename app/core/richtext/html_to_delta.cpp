/*
 * Turns parsed HTML into a delta by walking the fragment's nodes in document order with an
 * explicit stack. Each node on the stack carries its own copy of the formatting in force there, so
 * a change made by one element reaches its descendants but not its siblings. Text and embeds go to
 * a builder as they are met, with their inline attributes. Block attributes are given only when a
 * line ends, at a br, at the edges of block elements or at a line break in code. One flag, kept
 * across text nodes, collapses runs of blanks.
 */
#include "core/richtext/html_to_delta.h"

#include "core/richtext/delta.h"
#include "core/richtext/html_fragment.h"
#include "core/richtext/safe_address.h"

#include <array>
#include <string>
#include <unordered_set>

namespace html_delta {
namespace {

// Elements whose content is never text of the document.
constexpr std::array kDropped{"script", "style", "head", "title", "template", "noscript", "iframe", "object"};

// A match skips the whole subtree, since run then never pushes the element's children.
bool dropped(std::string_view name) {
    for (const char *item : kDropped) {
        if (name == item) return true;
    }
    return false;
}

struct Context {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // Empty means no link.
    std::string link;
    int header = 0;
    // Points to string literals only, so copies of the context can share it. An li outside any
    // list counts as a bullet item.
    const char *listKind = "bullet"; // of the nearest ul or ol
    bool inItem = false;
    bool quote = false;
    bool code = false;

    // Only formatting that is on gets a key, so plain text has an empty object.
    Json inlineAttributes() const {
        Json out = Json::object();
        if (bold) out[delta::kBold] = true;
        if (italic) out[delta::kItalic] = true;
        if (underline) out[delta::kUnderline] = true;
        if (!link.empty()) out[delta::kLink] = link;
        return out;
    }
    // Several keys can apply at once: an li of an ol inside a blockquote gives both the list and
    // the quote attribute.
    Json blockAttributes() const {
        Json out = Json::object();
        if (header > 0) out[delta::kHeader] = header;
        if (inItem) out[delta::kList] = listKind;
        if (quote) out[delta::kBlockquote] = true;
        if (code) out[delta::kCodeBlock] = true;
        return out;
    }
};

// Keeps references to the fragment and the options, so both must outlive it.
class Converter {
public:
    Converter(const HtmlFragment &fragment, const Options &options) : _fragment(fragment), _options(options) {
        // The fragment's element names are in lower case, so the caller's names are brought to the
        // same form.
        for (const QString &name : options.blockElements) _blocks.insert(name.toLower().toStdString());
    }

    Json run() {
        // An element is pushed a second time as an exit frame, which holds the element's inner
        // context.
        struct Frame {
            int node;
            bool exit;
            bool block;
            Context context;
        };
        std::vector<Frame> stack;
        const auto &top = _fragment.node(0).children;
        for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, false, false, Context{}});
        while (!stack.empty()) {
            Frame frame = std::move(stack.back());
            stack.pop_back();
            const HtmlFragment::Node &node = _fragment.node(frame.node);
            if (frame.exit) {
                // The line is ended with the element's own context; this is what gives the text of
                // an li its list attribute.
                if (frame.block) endLineIfOpen(frame.context);
                continue;
            }
            if (node.kind == HtmlFragment::Kind::Text) {
                text(node.text, frame.context);
                continue;
            }
            if (node.kind != HtmlFragment::Kind::Element || dropped(node.name)) continue;
            const std::string &name = node.name;
            if (name == "br") {
                // Ends the line even when it is empty, so two br in a row leave an empty line, and
                // a p holding only a br becomes one empty line and not two.
                endLine(frame.context);
                continue;
            }
            if (name == "img") {
                const QString source = _fragment.attribute(frame.node, "src");
                if (!source.isEmpty()) embed(Json{{"image", safe_address::image(source).toStdString()}});
                continue;
            }
            // Without a rule embed, an hr is handled like other elements: as a block it ends the
            // open line and adds nothing.
            if (name == "hr" && !_options.ruleEmbed.is_null()) {
                endLineIfOpen(frame.context);
                embed(_options.ruleEmbed);
                // An empty context keeps a surrounding quote or list from formatting the rule's
                // line.
                endLine(Context{});
                continue;
            }
            Context inner = frame.context;
            // For headings the digit is taken from the name, so h2 gives 2. h4 to h6 set no header
            // and become plain lines.
            if (name == "b" || name == "strong") inner.bold = true;
            else if (name == "i" || name == "em") inner.italic = true;
            else if (name == "u") inner.underline = true;
            else if (name == "a") {
                const QString href = _fragment.attribute(frame.node, "href");
                // An a without an address leaves the link of the surrounding context as it is.
                if (!href.isEmpty()) inner.link = safe_address::link(href).toStdString();
            } else if (name == "h1" || name == "h2" || name == "h3") inner.header = name[1] - '0';
            else if (name == "ul") inner.listKind = "bullet";
            else if (name == "ol") inner.listKind = "ordered";
            else if (name == "li") inner.inItem = true;
            else if (name == "blockquote") inner.quote = true;
            else if (name == "pre") inner.code = true;
            const bool block = _blocks.contains(name);
            if (block) {
                // Text before the block belongs to the parent, so its line ends with the outer
                // context, not with the inner one.
                endLineIfOpen(frame.context);
            } else if ((name == "td" || name == "th") && !_builder.lineEmpty() && !_afterSpace) {
                // Cells of a table that is read as one line still read as separate words.
                _builder.text(" ", frame.context.inlineAttributes());
                _afterSpace = true;
            }
            // Pushed before the children, so that it is popped after all of them.
            stack.push_back({frame.node, true, block, inner});
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({*it, false, false, inner});
        }
        // Text after the last block has no exit frame to trim its trailing blank.
        _builder.trimLineEnd();
        return _builder.finish();
    }

private:
    // Code keeps its trailing blanks; elsewhere collapsing can leave one blank at the end of the
    // line, which is removed here.
    void endLine(const Context &context) {
        if (!context.code) _builder.trimLineEnd();
        _builder.endLine(context.blockAttributes());
        _afterSpace = true;
    }
    // Trims before the test, so that a line of blanks counts as empty. When a p and the div around
    // it end together, the second call finds the line empty and adds none.
    void endLineIfOpen(const Context &context) {
        if (!context.code) _builder.trimLineEnd();
        if (!_builder.lineEmpty()) endLine(context);
        _afterSpace = true;
    }
    // An embed counts as content, so a blank after an image is kept.
    void embed(const Json &insert) {
        _builder.embed(insert);
        _afterSpace = false;
    }

    void text(const std::string &raw, const Context &context) {
        const std::string clean = delta::cleanText(raw);
        if (clean.empty()) return;
        const Json attributes = context.inlineAttributes();
        if (context.code) {
            // Kept as written; every line break ends a line of the code block.
            size_t start = 0;
            // "a\nb" ends a line after "a" and leaves "b" open, for the next break or the end of
            // the block to close.
            while (true) {
                const size_t end = clean.find('\n', start);
                _builder.text(std::string_view(clean).substr(start, end == std::string::npos ? std::string::npos : end - start),
                              attributes);
                if (end == std::string::npos) break;
                _builder.endLine(context.blockAttributes());
                start = end + 1;
            }
            _afterSpace = false;
            return;
        }
        std::string collapsed;
        collapsed.reserve(clean.size());
        // At the start of a line leading blanks are dropped, whatever the flag held before.
        if (_builder.lineEmpty()) _afterSpace = true;
        for (const char c : clean) {
            // A no-break space is not in this list and is kept. As the flag outlives the call, "a
            // " followed by a bold " b" gives "a b" with a single blank.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (!_afterSpace) collapsed += ' ';
                _afterSpace = true;
            } else {
                collapsed += c;
                _afterSpace = false;
            }
        }
        _builder.text(collapsed, attributes);
    }

    const HtmlFragment &_fragment;
    const Options &_options;
    std::unordered_set<std::string> _blocks;
    delta::Builder _builder;
    bool _afterSpace = true;
};

} // namespace

// td and th are listed, so each cell becomes a line of its own; with options that leave them out,
// a row's cells are joined by blanks.
QStringList Options::defaultBlockElements() {
    return {QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"), QStringLiteral("blockquote"),
            QStringLiteral("dd"), QStringLiteral("div"), QStringLiteral("dl"), QStringLiteral("dt"),
            QStringLiteral("fieldset"), QStringLiteral("figcaption"), QStringLiteral("figure"), QStringLiteral("footer"),
            QStringLiteral("form"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
            QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("header"),
            QStringLiteral("hr"), QStringLiteral("li"), QStringLiteral("main"), QStringLiteral("nav"),
            QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("pre"), QStringLiteral("section"),
            QStringLiteral("table"), QStringLiteral("td"), QStringLiteral("th"), QStringLiteral("tr"),
            QStringLiteral("ul")};
}

// The fragment is a named local because the converter refers to it until run returns.
Json toDelta(const QString &html, const Options &options) {
    const HtmlFragment fragment = HtmlFragment::parse(html);
    return Converter(fragment, options).run();
}

} // namespace html_delta

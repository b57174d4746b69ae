#pragma once
// An HTML fragment parsed the way a browser parses the body of a page (gumbo, in the context of a
// body element), held as a small tree of our own that can be read, changed and written back.
//
// HTML here comes from outside (mail bodies, documents), so parsing is bounded: gumbo's work grows
// with the square of the nesting depth, so a fragment nested deeper than kMaxNesting (estimated
// from its tags before parsing) is read as text instead: its tags are dropped, its line-breaking
// ones (br, p, div, li, tr, headings) kept as line breaks, its entities decoded. Nothing here
// recurses, parsing records at most a few errors, and nothing is ever fetched. Parsing is work for
// a worker thread on big input: a flat megabyte takes about a third of a second.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HtmlFragment {
public:
    static constexpr int kMaxNesting = 2000;

    enum class Kind : std::uint8_t { Root, Element, Text, Comment };
    struct Node {
        Kind kind = Kind::Root;
        std::string name; // lower-case element name
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text; // of text and comments, entities decoded
        std::vector<int> children;
        int parent = -1;
        // Where the element's tag starts in the source, in UTF-8 bytes; -1 for an element the
        // parser made up (an implied or reopened one) and for every node after a fall-back to text.
        std::int64_t sourceOffset = -1;
    };

    static HtmlFragment parse(const QString &html);
    static HtmlFragment parse(std::string_view utf8);

    // Node 0 is the root; the fragment's top-level nodes are its children.
    const std::vector<Node> &nodes() const { return _nodes; }
    const Node &node(int index) const { return _nodes[static_cast<size_t>(index)]; }
    // Whether the input was too deeply nested and was read as text.
    bool readAsText() const { return _readAsText; }

    // Every element of that name, in document order.
    std::vector<int> elements(std::string_view name) const;
    // The attribute's value; empty when the element does not have it.
    QString attribute(int element, std::string_view name) const;
    bool hasAttribute(int element, std::string_view name) const;
    void setAttribute(int element, std::string_view name, const QString &value);

    // The fragment written back as HTML (the HTML serialisation algorithm: text and attribute
    // values escaped, void elements without end tags).
    QString toHtml() const;
    // The text of every text node in document order, without the content of script, style,
    // template, title and head elements.
    QString text() const;

    // Where a node starts in the source, in UTF-16 units as QString counts; -1 when unknown.
    qsizetype sourceIndex(int node) const;

private:
    std::vector<Node> _nodes;
    std::string _source;
    bool _readAsText = false;
};

namespace html_fragment {

// Appends UTF-8 text escaped for HTML: &, <, > and U+00A0 always, and " in an attribute value.
void appendEscaped(std::string &out, std::string_view text, bool attribute);

// The text content of an HTML fragment (see HtmlFragment::text).
QString text(const QString &html);

// A message split before its quoted part: the quoted part starts at the first hr element of the
// parsed fragment (an "<hr" inside a comment, an attribute value or a script is not one).
struct QuoteSplit {
    QString body;  // the HTML before the rule
    QString quote; // the HTML from the rule to the end; empty when there is no rule
};
QuoteSplit splitBeforeFirstRule(const QString &html);

} // namespace html_fragment

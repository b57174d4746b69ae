/*
 * Brings rich-text documents into one canonical form and reads them back as text or as lines.
 * normalize() takes any JSON value, repairs and cleans each string, splits it at line ends, keeps
 * the attributes that fit each place and feeds the result to a Builder. The Builder merges
 * neighbours through push() and tracks in _lineEmpty whether the open line holds anything; its
 * methods rely on that flag to trim blanks and to decide on the last line end. finish() hands the
 * operations over and resets the Builder.
 */
#include "core/richtext/delta.h"

#include <QChar>

namespace delta {
namespace {

// Flags may be stored as true or as the integer 1. The number 1.0 and the text "true" do not
// count.
bool truthy(const Json &value) {
    return (value.is_boolean() && value.get<bool>()) || (value.is_number_integer() && value.get<int64_t>() == 1);
}

// The pointer leads into the map itself, so it holds only while the map lives unchanged. Null
// stands for a missing key as well as for a value that is not an object.
const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// The operation must have an "insert": reading an absent key of a const Json is undefined.
// Operations made by push() have one.
bool endsLine(const Json &op) {
    const Json &insert = op["insert"];
    return insert.is_string() && !insert.get_ref<const std::string &>().empty() &&
           insert.get_ref<const std::string &>().back() == '\n';
}

} // namespace

bool isInlineAttribute(std::string_view name) {
    return name == kBold || name == kItalic || name == kUnderline || name == kLink;
}

bool isBlockAttribute(std::string_view name) {
    return name == kHeader || name == kList || name == kBlockquote || name == kCodeBlock;
}

// Walks the known names instead of the input, so the input's key order has no effect, and writes
// each flag as true: {"italic": 1, "bold": false} gives {"italic": true}. Runs that look alike
// thus compare equal in push().
Json inlineAttributes(const Json &attributes) {
    Json out = Json::object();
    for (const char *flag : {kBold, kItalic, kUnderline}) {
        if (const Json *value = member(attributes, flag); value && truthy(*value)) out[flag] = true;
    }
    if (const Json *link = member(attributes, kLink); link && link->is_string() && !link->get_ref<const std::string &>().empty())
        out[kLink] = *link;
    return out;
}

Json blockAttributes(const Json &attributes) {
    Json out = Json::object();
    if (const Json *header = member(attributes, kHeader); header && header->is_number_integer()) {
        const int64_t level = header->get<int64_t>();
        if (level >= 1 && level <= 3) out[kHeader] = level;
    }
    // A value that is not a string compares unequal to both texts, so no type check is needed
    // first.
    if (const Json *list = member(attributes, kList); list && (*list == "bullet" || *list == "ordered")) out[kList] = *list;
    if (const Json *quote = member(attributes, kBlockquote); quote && truthy(*quote)) out[kBlockquote] = true;
    // A code block may name its language; the format keeps only that the line is code.
    if (const Json *code = member(attributes, kCodeBlock);
        code && (truthy(*code) || (code->is_string() && !code->get_ref<const std::string &>().empty())))
        out[kCodeBlock] = true;
    return out;
}

QString cleanText(const QString &text) {
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (QChar::isHighSurrogate(u)) {
            // A pair stays whole; a half without its partner is dropped.
            if (i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out.append(c);
                // The index moves past the low half here; otherwise the next turn would meet it
                // alone and drop it.
                out.append(text.at(++i));
            }
            continue;
        }
        if (QChar::isLowSurrogate(u) || u == QChar::ObjectReplacementCharacter) continue;
        // Before a line feed the carriage return is just skipped, and the next turn writes the
        // feed: "a\r\nb\rc" becomes "a\nb\nc".
        if (u == '\r') {
            if (i + 1 < size && text.at(i + 1) == u'\n') continue;
            out.append(u'\n');
            continue;
        }
        // The document's own separators are line ends here.
        if (u == QChar::LineSeparator || u == QChar::ParagraphSeparator) {
            out.append(u'\n');
            continue;
        }
        if ((u < 0x20 && u != '\t' && u != '\n') || (u >= 0x7f && u <= 0x9f)) continue;
        out.append(c);
    }
    return out;
}

std::string cleanText(std::string_view utf8) {
    // Most text is clean already: only what holds a byte that may start a character to drop is rebuilt.
    bool suspect = false;
    for (const unsigned char byte : utf8) {
        // In UTF-8 the C1 controls start with 0xc2, and the separators and U+FFFC with higher
        // bytes. Bytes 0x80 to 0xbf need no test, as in valid text they follow a lead byte that is
        // caught already. An accented letter therefore takes the slower path too, with the same
        // text as result.
        if (byte < 0x20 || byte == 0x7f || byte >= 0xc2) {
            if (byte != '\n' && byte != '\t') {
                suspect = true;
                break;
            }
        }
    }
    if (!suspect) return std::string(utf8);
    const QString cleaned = cleanText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return cleaned.toStdString();
}

// Joins text to the previous operation when the attributes are equal, with an absent "attributes"
// counting as an empty map: bold "ab" then bold "c" is one run "abc", and plain "a" then a plain
// line end is "a\n". Embeds are not strings, so they stay separate.
void Builder::push(Json insert, Json attributes) {
    if (!_ops.empty()) {
        Json &last = _ops.back();
        const Json *lastAttributes = member(last, "attributes");
        const bool same = lastAttributes ? *lastAttributes == attributes : attributes.empty();
        if (same && last["insert"].is_string() && insert.is_string()) {
            last["insert"].get_ref<std::string &>() += insert.get_ref<const std::string &>();
            return;
        }
    }
    Json op = Json::object();
    op["insert"] = std::move(insert);
    // Left out when empty, so that a plain run has one spelling in the JSON text.
    if (!attributes.empty()) op["attributes"] = std::move(attributes);
    _ops.push_back(std::move(op));
}

// For "a\nb" this pushes "a", ends the line and pushes "b". After a closing "\n" the last piece is
// empty, so nothing is pushed and the line stays marked empty.
void Builder::text(std::string_view utf8, const Json &inlineAttributes) {
    size_t start = 0;
    while (start <= utf8.size()) {
        const size_t end = utf8.find('\n', start);
        const std::string_view piece = utf8.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            push(Json(std::string(piece)), inlineAttributes.is_object() ? inlineAttributes : Json::object());
            _lineEmpty = false;
        }
        if (end == std::string_view::npos) break;
        endLine();
        start = end + 1;
    }
}

void Builder::embed(const Json &insert, const Json &attributes) {
    push(insert, attributes.is_object() ? attributes : Json::object());
    _lineEmpty = false;
}

void Builder::endLine(const Json &blockAttributes) {
    push(Json("\n"), blockAttributes.is_object() ? blockAttributes : Json::object());
    _lineEmpty = true;
}

// Trailing blanks may span several runs, hence the loop: after plain "Hi " and a bold blank, the
// bold run is emptied and erased, then "Hi " is cut to "Hi". An embed or a line end stops it, so
// earlier lines keep their blanks.
void Builder::trimLineEnd() {
    while (!_lineEmpty && !_ops.empty()) {
        Json &last = _ops.back();
        if (!last["insert"].is_string() || endsLine(last)) break;
        std::string &text = last["insert"].get_ref<std::string &>();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) {
            // Plain text can share its operation with the line end before it: "a\n  " is cut to
            // "a\n", and the open line is then empty.
            _lineEmpty = text.back() == '\n';
            break;
        }
        _ops.erase(_ops.end() - 1);
        _lineEmpty = _ops.empty() || endsLine(_ops.back());
    }
}

void Builder::append(const Json &ops) {
    // Anything but a list is ignored. Unlike normalize(), this neither cleans text nor filters
    // attributes, so the operations must be canonical already.
    if (!ops.is_array()) return;
    for (const Json &op : ops) {
        const Json *insert = member(op, "insert");
        if (!insert) continue;
        const Json *given = member(op, "attributes");
        const Json &attributes = given ? *given : Json::object();
        if (!insert->is_string()) {
            embed(*insert, attributes);
            continue;
        }
        const std::string &text = insert->get_ref<const std::string &>();
        // In a canonical delta only a run without inline attributes holds line ends.
        if (text == "\n") {
            endLine(attributes);
            continue;
        }
        // The local variable text hides the method of that name, so the call needs this->.
        this->text(text, attributes);
    }
}

Json Builder::finish() {
    // A Builder that was given nothing still yields one "\n", while a document whose last line is
    // already closed gets no second one.
    if (!_lineEmpty || _ops.empty()) endLine();
    Json out = std::move(_ops);
    _ops = Json::array();
    _lineEmpty = true;
    return out;
}

Json normalize(const Json &value) {
    const Json *ops = &value;
    if (value.is_object()) ops = member(value, "ops");
    Builder builder;
    if (ops && ops->is_array()) {
        for (const Json &op : *ops) {
            const Json *insert = member(op, "insert");
            if (!insert) continue;
            const Json *given = member(op, "attributes");
            const Json attributes = given && given->is_object() ? *given : Json::object();
            if (insert->is_string()) {
                // The repair comes first because the byte test in cleanText() relies on valid
                // UTF-8.
                const std::string text = cleanText(json::repairUtf8(insert->get_ref<const std::string &>()));
                const Json inlineOnes = inlineAttributes(attributes);
                size_t start = 0;
                while (true) {
                    const size_t end = text.find('\n', start);
                    builder.text(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start),
                                 inlineOnes);
                    if (end == std::string::npos) break;
                    // One stored operation may carry both sorts of attributes: "Title\n" with bold
                    // and header 2 becomes a bold "Title" and a "\n" with header 2.
                    builder.endLine(blockAttributes(attributes));
                    start = end + 1;
                }
            } else if (insert->is_object()) {
                builder.embed(*insert, attributes);
            }
        }
    }
    return builder.finish();
}

std::string jsonText(const Json &delta) { return json::dump(delta); }

// Embeds count as one position in the document but add nothing here, so offsets into this text
// fall behind document positions after an embed.
QString plainText(const Json &delta) {
    QString out;
    if (!delta.is_array()) return out;
    for (const Json &op : delta) {
        const Json *insert = member(op, "insert");
        if (insert && insert->is_string()) out += json::toQString(insert->get_ref<const std::string &>());
    }
    return out;
}

std::vector<Line> lines(const Json &delta) {
    std::vector<Line> out;
    Line current;
    if (delta.is_array()) {
        for (const Json &op : delta) {
            const Json *insert = member(op, "insert");
            if (!insert) continue;
            const Json *given = member(op, "attributes");
            const Json attributes = given && given->is_object() ? *given : Json::object();
            if (insert->is_object()) {
                current.pieces.push_back(Piece{.embed = true, .text = {}, .insert = *insert, .attributes = attributes});
                continue;
            }
            if (!insert->is_string()) continue;
            const std::string &text = insert->get_ref<const std::string &>();
            size_t start = 0;
            while (true) {
                const size_t end = text.find('\n', start);
                const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
                // Empty pieces are not stored, so "\n\n" gives two lines without pieces.
                if (!piece.empty()) current.pieces.push_back(Piece{.embed = false, .text = piece, .insert = {}, .attributes = attributes});
                if (end == std::string::npos) break;
                current.attributes = blockAttributes(attributes);
                out.push_back(std::move(current));
                // The moved-from line is replaced, so that no piece or attribute leaks into the
                // next one.
                current = Line{};
                start = end + 1;
            }
        }
    }
    // Reached with pieces only when the delta lacks its final "\n"; that last line then has no
    // block attributes.
    if (!current.pieces.empty()) out.push_back(std::move(current));
    return out;
}

} // namespace delta

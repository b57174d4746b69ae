#include "ui/rich_text_document.h"

#include "core/richtext/delta.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace rich_text_document {
namespace {

const QColor kLinkColor(0x1a, 0x73, 0xe8);
const QColor kCodeTint(0, 0, 0, 18);
constexpr qreal kQuoteMargin = 16;

const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

int headerOf(const Json &attributes) {
    const Json *value = member(attributes, delta::kHeader);
    return value && value->is_number_integer() ? value->get<int>() : 0;
}

bool flagOf(const Json &attributes, const char *key) {
    const Json *value = member(attributes, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The look a line's kind gives its characters: larger for a heading, a fixed font for code.
void decorate(QTextCharFormat &format, int header, bool code) {
    if (header >= 1 && header <= 3) {
        format.setProperty(QTextFormat::FontSizeAdjustment, 4 - header);
    } else {
        format.clearProperty(QTextFormat::FontSizeAdjustment);
    }
    if (code) {
        format.setFontFixedPitch(true);
        format.setFontFamilies(QStringList{QStringLiteral("monospace")});
    } else {
        format.clearProperty(QTextFormat::FontFixedPitch);
        format.clearProperty(QTextFormat::FontFamilies);
    }
}

QTextBlockFormat blockFormat(const Json &attributes) {
    QTextBlockFormat format;
    if (const int header = headerOf(attributes)) format.setHeadingLevel(header);
    if (flagOf(attributes, delta::kBlockquote)) {
        format.setProperty(kQuoteProperty, true);
        format.setLeftMargin(kQuoteMargin);
    }
    if (flagOf(attributes, delta::kCodeBlock)) {
        format.setProperty(kCodeProperty, true);
        format.setBackground(kCodeTint);
    }
    return format;
}

QTextListFormat::Style listStyle(const std::string &kind) {
    return kind == "ordered" ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
}

// Applies a change to the format of every fragment of a block, and to the format an empty block
// gives what is typed into it.
template <typename Change>
void changeCharacters(const QTextBlock &block, Change change) {
    QTextCursor cursor(block);
    QTextCharFormat blockChars = cursor.blockCharFormat();
    change(blockChars);
    cursor.setBlockCharFormat(blockChars);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        QTextCharFormat format = fragment.charFormat();
        change(format);
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

struct CachedOps : QTextBlockUserData {
    Json ops;
    bool valid = false;
};

} // namespace

bool isEmbed(const QTextCharFormat &format) { return format.objectType() == kEmbedObject; }

Json embedOf(const QTextCharFormat &format) {
    const std::optional<Json> value = json::decode(format.stringProperty(kEmbedProperty).toUtf8());
    return value && value->is_object() ? *value : Json::object();
}

Json inlineAttributes(const QTextCharFormat &format) {
    Json out = Json::object();
    if (format.fontWeight() >= QFont::DemiBold) out[delta::kBold] = true;
    if (format.fontItalic()) out[delta::kItalic] = true;
    if (format.fontUnderline()) out[delta::kUnderline] = true;
    if (format.isAnchor() && !format.anchorHref().isEmpty()) out[delta::kLink] = format.anchorHref().toStdString();
    return out;
}

Json blockAttributes(const QTextBlock &block) {
    Json out = Json::object();
    const QTextBlockFormat format = block.blockFormat();
    if (const int level = format.headingLevel(); level >= 1 && level <= 3) out[delta::kHeader] = level;
    if (const QTextList *list = block.textList()) {
        const QTextListFormat::Style style = list->format().style();
        const bool ordered = style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
                             style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman ||
                             style == QTextListFormat::ListUpperRoman;
        out[delta::kList] = ordered ? "ordered" : "bullet";
    }
    if (format.boolProperty(kQuoteProperty)) out[delta::kBlockquote] = true;
    if (format.boolProperty(kCodeProperty)) out[delta::kCodeBlock] = true;
    return out;
}

Json blockOps(const QTextBlock &block) {
    delta::Builder builder;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        if (isEmbed(format)) {
            const Json insert = embedOf(format);
            const std::optional<Json> stored = json::decode(format.stringProperty(kEmbedAttributesProperty).toUtf8());
            const Json attributes = stored && stored->is_object() ? *stored : Json::object();
            // Equal embeds side by side share one fragment: one embed per character.
            for (int i = 0; i < fragment.length(); ++i) builder.embed(insert, attributes);
            continue;
        }
        builder.text(delta::cleanText(fragment.text()).toStdString(), inlineAttributes(format));
    }
    builder.endLine(blockAttributes(block));
    return builder.finish();
}

Json toDelta(const QTextDocument &document) {
    delta::Builder builder;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) builder.append(blockOps(block));
    return builder.finish();
}

void setInline(QTextCharFormat &format, std::string_view name, const Json &value) {
    const bool on = value.is_boolean() ? value.get<bool>() : !value.is_null();
    if (name == delta::kBold) {
        on ? format.setFontWeight(QFont::Bold) : format.clearProperty(QTextFormat::FontWeight);
    } else if (name == delta::kItalic) {
        on ? format.setFontItalic(true) : format.clearProperty(QTextFormat::FontItalic);
    } else if (name == delta::kUnderline) {
        if (on) {
            format.setFontUnderline(true);
        } else {
            format.clearProperty(QTextFormat::FontUnderline);
            format.clearProperty(QTextFormat::TextUnderlineStyle);
        }
    } else if (name == delta::kLink) {
        if (value.is_string() && !value.get_ref<const std::string &>().empty()) {
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(value.get<std::string>()));
            format.setForeground(kLinkColor);
        } else {
            format.clearProperty(QTextFormat::IsAnchor);
            format.clearProperty(QTextFormat::AnchorHref);
            format.clearProperty(QTextFormat::ForegroundBrush);
        }
    }
}

QTextCharFormat textFormat(QTextCharFormat format) {
    if (isEmbed(format)) {
        format.clearProperty(QTextFormat::ObjectType);
        format.clearProperty(kEmbedProperty);
        format.clearProperty(kEmbedAttributesProperty);
    }
    return format;
}

void setBlock(QTextCursor &cursor, std::string_view name, const Json &value) {
    const QTextBlock block = cursor.block();
    QTextBlockFormat format = cursor.blockFormat();
    if (name == delta::kHeader) {
        const int level = value.is_number_integer() ? value.get<int>() : 0;
        if (level >= 1 && level <= 3) {
            format.setHeadingLevel(level);
        } else {
            format.clearProperty(QTextFormat::HeadingLevel);
        }
        cursor.setBlockFormat(format);
        const bool code = format.boolProperty(kCodeProperty);
        changeCharacters(block, [&](QTextCharFormat &chars) { decorate(chars, level, code); });
    } else if (name == delta::kList) {
        const std::string kind = value.is_string() ? value.get<std::string>() : std::string();
        QTextList *current = block.textList();
        const bool wanted = kind == "bullet" || kind == "ordered";
        if (current && wanted && blockAttributes(block)[delta::kList] == kind) return;
        if (current) {
            current->remove(block);
            QTextBlockFormat plain = cursor.blockFormat();
            plain.setIndent(0);
            cursor.setBlockFormat(plain);
        }
        if (!wanted) return;
        const QTextBlock previous = block.previous();
        if (previous.isValid() && previous.textList() && blockAttributes(previous)[delta::kList] == kind) {
            previous.textList()->add(block);
        } else {
            cursor.createList(listStyle(kind));
        }
    } else if (name == delta::kBlockquote) {
        if (!value.is_null() && value != false) {
            format.setProperty(kQuoteProperty, true);
            format.setLeftMargin(kQuoteMargin);
        } else {
            format.clearProperty(kQuoteProperty);
            format.clearProperty(QTextFormat::BlockLeftMargin);
        }
        cursor.setBlockFormat(format);
    } else if (name == delta::kCodeBlock) {
        const bool code = !value.is_null() && value != false;
        if (code) {
            format.setProperty(kCodeProperty, true);
            format.setBackground(kCodeTint);
        } else {
            format.clearProperty(kCodeProperty);
            format.clearProperty(QTextFormat::BackgroundBrush);
        }
        cursor.setBlockFormat(format);
        const int level = format.headingLevel();
        changeCharacters(block, [&](QTextCharFormat &chars) { decorate(chars, level, code); });
    }
}

void insertEmbed(QTextCursor &cursor, const Json &insert, const Json &attributes) {
    QTextCharFormat format = textFormat(cursor.charFormat());
    format.setObjectType(kEmbedObject);
    format.setProperty(kEmbedProperty, QString::fromStdString(json::dump(insert)));
    if (attributes.is_object() && !attributes.empty())
        format.setProperty(kEmbedAttributesProperty, QString::fromStdString(json::dump(attributes)));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.setCharFormat(textFormat(format));
}

void load(QTextDocument &document, const Json &value) {
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    QTextCursor cursor(&document);
    QTextList *list = nullptr;
    std::string listKind;
    bool first = true;
    for (const delta::Line &line : delta::lines(delta::normalize(value))) {
        const int header = headerOf(line.attributes);
        const bool code = flagOf(line.attributes, delta::kCodeBlock);
        QTextCharFormat base;
        decorate(base, header, code);
        if (first) {
            cursor.setBlockFormat(blockFormat(line.attributes));
            cursor.setBlockCharFormat(base);
            first = false;
        } else {
            cursor.insertBlock(blockFormat(line.attributes), base);
        }
        const Json *kind = member(line.attributes, delta::kList);
        if (!kind) {
            list = nullptr;
        } else if (list && kind->get<std::string>() == listKind) {
            list->add(cursor.block());
        } else {
            listKind = kind->get<std::string>();
            list = cursor.createList(listStyle(listKind));
        }
        for (const delta::Piece &piece : line.pieces) {
            QTextCharFormat format = base;
            if (piece.embed) {
                cursor.setCharFormat(format);
                insertEmbed(cursor, piece.insert, piece.attributes);
                continue;
            }
            for (const auto &[name, attribute] : piece.attributes.items()) setInline(format, name, attribute);
            cursor.insertText(QString::fromStdString(piece.text), format);
        }
    }
    document.setUndoRedoEnabled(undo);
}

DeltaCache::DeltaCache(QTextDocument *document) : QObject(document), _document(document) {
    connect(document, &QTextDocument::contentsChange, this, &DeltaCache::invalidate);
}

void DeltaCache::invalidate(int position, int, int added) {
    // Positions are those after the change: the blocks the change now covers are read again.
    const int end = position + added;
    for (QTextBlock block = _document->findBlock(position); block.isValid() && block.position() <= end; block = block.next()) {
        if (auto *cached = static_cast<CachedOps *>(block.userData())) cached->valid = false;
    }
}

Json DeltaCache::delta() {
    delta::Builder builder;
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        auto *cached = static_cast<CachedOps *>(block.userData());
        if (!cached) {
            cached = new CachedOps;
            block.setUserData(cached);
        }
        if (!cached->valid) {
            cached->ops = blockOps(block);
            cached->valid = true;
        }
        builder.append(cached->ops);
    }
    return builder.finish();
}

} // namespace rich_text_document

/*
 * Turns a highlighter's tokens into coloured text formats and shows code with them in a read-only
 * text edit. A table of styles per scope, one for light and one for dark, gives each chain of
 * scopes a single format, and each styled run becomes a span. The widget shows new code plain at
 * once, asks for tokens, and applies the spans when they arrive. It keeps the tokens, so a change
 * of brightness only maps them again without another highlighting request.
 */
#include "ui/markdown/syntax_text.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace syntax_text {

namespace {

struct StyleRow {
    QStringList classes;
    TokenStyle light;
    TokenStyle dark;
};

// Only the colour is set. Bold, italic and background stay unset, which overlay() reads as "keep
// what the outer scope gave".
TokenStyle colour(QRgb rgb) {
    TokenStyle style;
    style.color = QColor::fromRgba(rgb);
    return style;
}
TokenStyle bold(QRgb rgb) {
    TokenStyle style = colour(rgb);
    style.bold = true;
    return style;
}
TokenStyle italic(QRgb rgb) {
    TokenStyle style = colour(rgb);
    style.italic = true;
    return style;
}
TokenStyle onBackground(QRgb rgb, QRgb background) {
    TokenStyle style = colour(rgb);
    style.background = QColor::fromRgba(background);
    return style;
}

// highlight.js's styles/github.css and styles/github-dark.css, rule by rule.
const QList<StyleRow> &styleRows() {
    static const QList<StyleRow> rows = {
        {{"doctag", "keyword", "meta-keyword", "template-tag", "template-variable", "type", "variable.language_"},
         colour(0xFFD73A49),
         colour(0xFFFF7B72)},
        {{"title", "title.class_", "title.class_.inherited__", "title.function_"},
         colour(0xFF6F42C1),
         colour(0xFFD2A8FF)},
        {{"attr", "attribute", "literal", "meta", "number", "operator", "variable", "selector-attr", "selector-class",
          "selector-id"},
         colour(0xFF005CC5),
         colour(0xFF79C0FF)},
        {{"regexp", "string", "meta-string"}, colour(0xFF032F62), colour(0xFFA5D6FF)},
        {{"built_in", "symbol"}, colour(0xFFE36209), colour(0xFFFFA657)},
        {{"comment", "code", "formula"}, colour(0xFF6A737D), colour(0xFF8B949E)},
        {{"name", "quote", "selector-tag", "selector-pseudo"}, colour(0xFF22863A), colour(0xFF7EE787)},
        {{"subst"}, colour(0xFF24292E), colour(0xFFC9D1D9)},
        {{"section"}, bold(0xFF005CC5), bold(0xFF1F6FEB)},
        {{"bullet"}, colour(0xFF735C0F), colour(0xFFF2CC60)},
        {{"emphasis"}, italic(0xFF24292E), italic(0xFFC9D1D9)},
        {{"strong"}, bold(0xFF24292E), bold(0xFFC9D1D9)},
        {{"addition"}, onBackground(0xFF22863A, 0xFFF0FFF4), onBackground(0xFFAFF5B4, 0xFF033A16)},
        {{"deletion"}, onBackground(0xFFB31D28, 0xFFFFEEF0), onBackground(0xFFFFDCD7, 0xFF67060C)},
    };
    return rows;
}

QHash<QString, TokenStyle> makeStyles(theme::Brightness brightness) {
    QHash<QString, TokenStyle> styles;
    for (const auto &row : styleRows()) {
        for (const auto &name : row.classes)
            styles.insert(name, brightness == theme::Brightness::Dark ? row.dark : row.light);
    }
    // The style sheets' root colours (text 0xFF24292E on white, 0xFFC9D1D9 on 0xFF0D1117) are left
    // to the surrounding text and box.
    styles.insert(QStringLiteral("root"), TokenStyle{});
    return styles;
}

// Lays an inner scope's style over the outer ones, field by field. A light "keyword" inside
// "addition" takes the text colour 0xFFD73A49 but keeps the background 0xFFF0FFF4.
void overlay(TokenStyle &onto, const TokenStyle &style) {
    if (style.color) onto.color = style.color;
    if (style.background) onto.background = style.background;
    if (style.bold) onto.bold = style.bold;
    if (style.italic) onto.italic = style.italic;
}

// The style of one scope as the style sheets resolve it: "title.class.inherited" carries the
// classes "title class_ inherited__", and the rule naming most of them wins.
const TokenStyle *scopeStyle(const QHash<QString, TokenStyle> &styles, const QString &scope) {
    // Builds the keys from the shortest to the longest, the part at index i gaining i underscores:
    // "title.class.inherited" gives "title", "title.class_" and "title.class_.inherited__".
    const QStringList parts = scope.split(u'.');
    QStringList keys;
    QString key = parts.first();
    keys.append(key);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        key += u'.' + parts[i] + QString(i, u'_');
        keys.append(key);
    }
    // The longest key is tried first, so "variable.language" finds its own row before that of
    // "variable", while an unknown sub-scope falls back to its parent's style.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        const auto found = styles.constFind(*it);
        if (found != styles.constEnd()) return &*found;
    }
    return nullptr;
}

} // namespace

// Both tables are built once and never changed afterwards, so references and pointers into them
// stay valid.
const QHash<QString, TokenStyle> &tokenStyles(theme::Brightness brightness) {
    static const QHash<QString, TokenStyle> light = makeStyles(theme::Brightness::Light);
    static const QHash<QString, TokenStyle> dark = makeStyles(theme::Brightness::Dark);
    return brightness == theme::Brightness::Dark ? dark : light;
}

// Brings a language to the form the engine is asked with: " Language-CPP " becomes "cpp". An empty
// result, also given for "text" and "language-plain", means there is nothing to highlight.
QString languageName(const QString &language) {
    QString name = language.trimmed().toLower();
    const auto prefix = name.indexOf(QLatin1String("language-"));
    if (prefix >= 0) name.remove(prefix, 9);
    if (name == QLatin1String("text") || name == QLatin1String("plain")) return {};
    return name;
}

bool highlighted(const QString &code, const QString &language) {
    return !languageName(language).isEmpty() && code.size() <= kMaxHighlightedLength;
}

QList<QTextLayout::FormatRange> codeSpans(const syntax_highlight::Tokens &tokens, theme::Brightness brightness) {
    const auto &styles = tokenStyles(brightness);
    // One format per chain of scopes, from the outermost to the innermost.
    QList<std::optional<QTextCharFormat>> formats;
    formats.reserve(tokens.scopes.size());
    for (const auto &chain : tokens.scopes) {
        TokenStyle merged;
        bool any = false;
        for (const auto &scope : chain) {
            if (const TokenStyle *style = scopeStyle(styles, scope)) {
                overlay(merged, *style);
                any = true;
            }
        }
        // A chain without a visible style still gets an entry, because runs refer to formats by
        // their index in the tokens' scopes. "root" ends here too, as its style sets nothing.
        if (!any || (!merged.color && !merged.background && !merged.bold && !merged.italic)) {
            formats.append(std::nullopt);
            continue;
        }
        QTextCharFormat format;
        if (merged.color) format.setForeground(*merged.color);
        if (merged.background) format.setBackground(*merged.background);
        if (merged.bold) format.setFontWeight(*merged.bold ? QFont::Bold : QFont::Normal);
        if (merged.italic) format.setFontItalic(*merged.italic);
        formats.append(format);
    }
    QList<QTextLayout::FormatRange> spans;
    for (const auto &run : tokens.runs) {
        // Each run's index must lie within the tokens' scopes; it is not checked here.
        const auto &format = formats[run.scopes];
        if (!format) continue;
        spans.append({run.start, run.length, *format});
    }
    return spans;
}

// Runs the engine on the calling thread. No value means that the text was not highlighted; an
// empty list means that it was, but no run has a style.
std::optional<QList<QTextLayout::FormatRange>> codeSpans(syntax_highlight::Engine &engine, const QString &code,
                                                         const QString &language, theme::Brightness brightness) {
    if (!highlighted(code, language)) return std::nullopt;
    const auto tokens = engine.highlight(code, languageName(language));
    if (!tokens) return std::nullopt;
    return codeSpans(*tokens, brightness);
}

QFont codeFont(const QWidget *context) {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(theme::desktopLayout(context) ? 12 : 15);
    return font;
}

} // namespace syntax_text

SyntaxText::SyntaxText(QWidget *parent)
    : QTextEdit(parent) {
    // This comes before the interaction flags because setReadOnly() replaces them, and selecting
    // by keyboard would be lost.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::NoWrap);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Without a margin, and with wrapping off, contentHeight() is the height of the lines alone
    // and does not depend on the width.
    document()->setDocumentMargin(0);
    restyle();
}

SyntaxText::~SyntaxText() {
    // The request's callback captures this widget, so it must not run once the widget is gone.
    if (_ticket) _ticket->cancelled = true;
}

void SyntaxText::setCode(const QString &code, const QString &language) {
    // The second test catches a document that was emptied or filled by other means than this
    // method, where comparing with the stored code alone would skip the refill.
    const bool codeChanged = code != _code || document()->isEmpty() != code.isEmpty();
    if (!codeChanged && language == _language) return;
    // The running request's token offsets belong to the old text or language, so it is cancelled
    // before anything is replaced.
    if (_ticket) _ticket->cancelled = true;
    _ticket.reset();
    // Read before the spans are cleared, since it decides below whether the lines still carry
    // formats to remove.
    const bool wasStyled = !_spans.isEmpty();
    _tokens.reset();
    _spans.clear();
    _colouredFor.reset();
    _language = language;
    if (codeChanged) {
        _code = code;
        setPlainText(code);
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat lines;
        // One and a half times the natural line height. It is merged again after each
        // setPlainText(), which builds new blocks without it.
        lines.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(lines);
    } else if (wasStyled) {
        // Only the language changed, so the lines stay and keep their old formats; applying the
        // now empty spans removes them.
        applySpans();
    }
    if (!syntax_text::highlighted(code, language)) return;
    _ticket = CodeHighlighter::instance()->highlight(code, syntax_text::languageName(language), this,
                                                     [this](std::optional<syntax_highlight::Tokens> tokens) {
                                                         // The request is finished, so its ticket is dropped.
                                                         // Without tokens the code simply stays plain.
                                                         _ticket.reset();
                                                         if (!tokens) return;
                                                         _tokens = std::move(tokens);
                                                         recolour();
                                                     });
}

int SyntaxText::contentHeight() const {
    return static_cast<int>(std::ceil(document()->size().height()));
}

void SyntaxText::changeEvent(QEvent *event) {
    QTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    restyle();
    // Other palette changes keep the spans. If the tokens are still on their way, recolour() will
    // use the brightness at their arrival.
    if (_tokens && _colouredFor != theme::of(this).brightness) recolour();
}

void SyntaxText::restyle() {
    const QFont font = syntax_text::codeFont(this);
    // Setting a default font lays the whole document out again, so it is skipped when the font is
    // the same.
    if (document()->defaultFont() != font) document()->setDefaultFont(font);
}

void SyntaxText::recolour() {
    const auto brightness = theme::of(this).brightness;
    _colouredFor = brightness;
    _spans = _tokens ? syntax_text::codeSpans(*_tokens, brightness) : QList<QTextLayout::FormatRange>();
    applySpans();
    Q_EMIT highlightChanged();
}

void SyntaxText::applySpans() {
    // Every line takes its formats first and the document is laid out again once: marking each
    // line changed on its own (as a syntax highlighter does) lays the rest of the document out
    // again per line, seconds for a few thousand lines.
    QTextDocument *text = document();
    auto span = _spans.cbegin();
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        // Spans count from the start of the text, a line's formats from the start of the line. In
        // "ab\ncd" a span at 1 of length 4 becomes (1, 1) on the first line and (0, 2) on the
        // second, which starts at 3.
        const int start = block.position();
        const int end = start + block.length() - 1; // without the line's separator
        QList<QTextLayout::FormatRange> ranges;
        // Passes only spans that end before this line, so one reaching over several lines is met
        // again on each. This relies on spans being in text order without overlap.
        while (span != _spans.cend() && span->start + span->length <= start)
            ++span;
        for (auto it = span; it != _spans.cend() && it->start < end; ++it) {
            const int from = std::max(it->start, start);
            const int to = std::min(it->start + it->length, end);
            if (to > from) ranges.append({from - start, to - from, it->format});
        }
        // Lines that had formats but get none now must be set too, or old colours would remain.
        if (!ranges.isEmpty() || !block.layout()->formats().isEmpty()) block.layout()->setFormats(ranges);
    }
    // Formats set on a block's layout do not reach the document by themselves; this one call makes
    // it lay out and repaint everything.
    text->markContentsDirty(0, text->characterCount());
}

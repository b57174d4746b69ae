#pragma once
// Selectable monospace code coloured by highlight.js for a language and the theme's brightness.
//
// Highlighting runs on the process's highlighter thread (CodeHighlighter); until its tokens arrive
// the code shows unstyled. Tokens depend on the code and the language only, so a change of
// brightness recolours the kept tokens with the other style map without asking the highlighter
// again, and an unchanged code block in an unchanged theme is left as it is.

#include "ui/markdown/code_highlighter.h"
#include "ui/theme.h"

#include <QColor>
#include <QHash>
#include <QTextEdit>
#include <QTextLayout>
#include <memory>
#include <optional>

namespace syntax_text {

// Texts longer than this (UTF-16 code units) are shown unstyled: highlighting them is too slow.
inline constexpr qsizetype kMaxHighlightedLength = 65536;

// The colour, weight, slant and background one token class gives; unset fields inherit.
struct TokenStyle {
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<bool> bold;
    std::optional<bool> italic;
};

// The published GitHub (light) and GitHub Dark (dark) styles of highlight.js, keyed by the token
// class as its style sheets name it ("keyword", "title.function_"). "root" is an empty style, so
// the surrounding text gives the base colour and no background is painted.
const QHash<QString, TokenStyle> &tokenStyles(theme::Brightness brightness);

// The language the highlighter is asked for: trimmed, lower-cased, the first "language-" removed;
// "" when the code stays unstyled ("", "text", "plain").
QString languageName(const QString &language);
// Whether the code is highlighted at all for that language.
bool highlighted(const QString &code, const QString &language);

// The formats of the tokens in a brightness: one range per run whose style is not empty.
QList<QTextLayout::FormatRange> codeSpans(const syntax_highlight::Tokens &tokens, theme::Brightness brightness);
// Highlights on the calling thread with an engine of the caller's (tests, the benchmarks): the
// formats, or none when the code stays unstyled.
std::optional<QList<QTextLayout::FormatRange>> codeSpans(syntax_highlight::Engine &engine, const QString &code,
                                                         const QString &language, theme::Brightness brightness);

// The monospace font of code: 12 pixels on the desktop layout, 15 otherwise.
QFont codeFont(const QWidget *context);

} // namespace syntax_text

class SyntaxText : public QTextEdit {
    Q_OBJECT
public:
    explicit SyntaxText(QWidget *parent = nullptr);
    ~SyntaxText() override;

    // Shows the code; highlights again only when the code or the language changed.
    void setCode(const QString &code, const QString &language);
    QString code() const { return _code; }
    QString language() const { return _language; }

    // The tokens in force, or none while unstyled (not highlighted, or not yet).
    const std::optional<syntax_highlight::Tokens> &tokens() const { return _tokens; }
    // The brightness the shown colours are for.
    std::optional<theme::Brightness> colouredFor() const { return _colouredFor; }
    // The formats of the tokens in the current brightness (empty while unstyled).
    QList<QTextLayout::FormatRange> spans() const { return _spans; }

    // The height that shows every line (the caller caps it).
    int contentHeight() const;

Q_SIGNALS:
    // The tokens arrived, or the colours changed with the theme.
    void highlightChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    void recolour();
    // Gives every line the formats of the spans in force (none: plain).
    void applySpans();

    QString _code;
    QString _language;
    std::optional<syntax_highlight::Tokens> _tokens;
    std::optional<theme::Brightness> _colouredFor;
    QList<QTextLayout::FormatRange> _spans;
    std::shared_ptr<HighlightTicket> _ticket;
};

#pragma once
// highlight.js with every language it offers, run in Qt's script engine: the engine behind the code
// highlighter (ui/markdown/syntax_engine.h). The application loads it from a library of its own,
// kLibrary, the first time code is highlighted; programs that link it in have it from the start.
//
// Slow to load (a few hundred milliseconds) and slow on large texts, so the application runs it
// only on the worker thread of CodeHighlighter (ui/markdown/code_highlighter.h).

#include "ui/markdown/syntax_engine.h"

#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QJSEngine;

namespace syntax_highlight {

// The runs as highlight_runs.js gives them, checked against the text they should cover.
std::optional<Tokens> tokensFromJson(const QString &json, qsizetype codeLength);

// Rewrites the Unicode property escapes (\p{L}, \p{XID_Start}, ...) of a grammar into explicit
// character classes, which the script engine of Qt 6.4 lacks; other text is left alone.
QString expandPropertyEscapes(const QString &grammar);
// What a grammar with property escapes (Haskell, Python, XML) needs to run in Qt 6.4: the escapes
// expanded and the grammar's patterns compiled without the "u" flag. Other grammars are unchanged.
QString adaptUnicodeGrammar(const QString &grammar);

} // namespace syntax_highlight

namespace highlight_engine {

// The engine's library beside the application library, and the entry that installs it.
inline constexpr auto kLibrary = "liborvel_highlighter.so";
inline constexpr auto kEntry = "orvel_install_highlighter";

// Installs this engine's factory (syntax_highlight::installEngine).
void install();

} // namespace highlight_engine

// One script engine with highlight.js and all of its languages. Used on one thread only.
class HighlightEngine final : public syntax_highlight::Engine {
public:
    // Loads the highlighter from the resources; stops early (with a load error) once `stop` is set.
    explicit HighlightEngine(const std::atomic<bool> *stop = nullptr);
    ~HighlightEngine() override;
    HighlightEngine(const HighlightEngine &) = delete;
    HighlightEngine &operator=(const HighlightEngine &) = delete;

    // Empty when the highlighter loaded; otherwise what failed.
    QString loadError() const { return _loadError; }
    // The JSON text of highlight_runs.js, or "" for an unknown language or a failure.
    QString runsJson(const QString &code, const QString &language);
    std::optional<syntax_highlight::Tokens> highlight(const QString &code, const QString &language) override;
    void interrupt() override;

private:
    std::unique_ptr<QJSEngine> _engine;
    QString _loadError;
};

#pragma once
// Syntax highlighting with highlight.js, every language it offers, run in Qt's script engine.
//
// HighlightEngine is one script engine with the highlighter loaded: slow to load (a few hundred
// milliseconds) and slow on large texts, so the application runs it only on the worker thread of
// CodeHighlighter, made on the first request, never at start-up. A request there can be dropped:
// a newer request or a released ticket makes its result be ignored. Only quitting interrupts one,
// and a pathological line can keep one regular expression busy for seconds past the interrupt, so
// quitting does not wait for it either.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;

namespace syntax_highlight {

// The highlighter's tokens of a text: runs that cover it exactly, each with the chain of scopes that
// holds it, outermost first ("meta" then "keyword"); plain text has an empty chain.
struct Tokens {
    struct Run {
        int start = 0;
        int length = 0;
        int scopes = 0; // index into Tokens::scopes
    };
    QList<QStringList> scopes;
    QList<Run> runs;
};

// The runs as highlight_runs.js gives them, checked against the text they should cover.
std::optional<Tokens> tokensFromJson(const QString &json, qsizetype codeLength);

// Rewrites the Unicode property escapes (\p{L}, \p{XID_Start}, ...) of a grammar into explicit
// character classes, which the script engine of Qt 6.4 lacks; other text is left alone.
QString expandPropertyEscapes(const QString &grammar);
// What a grammar with property escapes (Haskell, Python, XML) needs to run in Qt 6.4: the escapes
// expanded and the grammar's patterns compiled without the "u" flag. Other grammars are unchanged.
QString adaptUnicodeGrammar(const QString &grammar);

} // namespace syntax_highlight

// One script engine with highlight.js and all of its languages. Used on one thread only.
class HighlightEngine {
public:
    // Loads the highlighter from the application's resources; stops early (with a load error) once
    // `stop` is set.
    explicit HighlightEngine(const std::atomic<bool> *stop = nullptr);
    ~HighlightEngine();
    HighlightEngine(const HighlightEngine &) = delete;
    HighlightEngine &operator=(const HighlightEngine &) = delete;

    // Empty when the highlighter loaded; otherwise what failed.
    QString loadError() const { return _loadError; }
    // The JSON text of highlight_runs.js, or "" for an unknown language or a failure.
    QString runsJson(const QString &code, const QString &language);
    // The tokens, or none when the text should stay unstyled (unknown language, failure).
    std::optional<syntax_highlight::Tokens> highlight(const QString &code, const QString &language);
    // Makes the script running now, and every later one, stop with an error at its next check.
    // Safe from any thread.
    void interrupt();

private:
    std::unique_ptr<QJSEngine> _engine;
    QString _loadError;
};

// Marks a request as no longer wanted: the caller released it or asked again.
struct HighlightTicket {
    std::atomic<bool> cancelled{false};
};

// The process's highlighter: one worker thread with its own engine, made on first use.
class CodeHighlighter : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<syntax_highlight::Tokens>)>;

    static CodeHighlighter *instance();

    // Highlights on the worker. `done` runs on this thread with the result, unless the ticket was
    // cancelled or the context destroyed first; a request cancelled before the worker reaches it
    // is skipped.
    std::shared_ptr<HighlightTicket> highlight(QString code, QString language, QObject *context, Done done);

    // How many requests were made since the process started (tests check what is asked again).
    int requestCount() const { return _requests; }

    // Runs on the worker as each request starts, before the engine does (tests stand in with it
    // for a request that holds the thread).
    void setRequestStartHook(std::function<void()> hook);

    // What quitting does (run by the application's post routines): the running request is
    // interrupted and queued ones dropped; the thread is joined when it stops at once, and left to
    // end on its own (nothing of it reaches this thread again) when a regular expression holds it.
    static void shutDown();
    // How many threads quitting left running are still running (tests wait for them to end).
    static int threadsLeftRunning();

private:
    CodeHighlighter();
    ~CodeHighlighter() override;

    struct Worker;
    QThread *_thread = nullptr;
    std::shared_ptr<Worker> _worker;
    QObject *_workerContext = nullptr; // lives in the worker thread; requests are queued to it
    int _requests = 0;
};

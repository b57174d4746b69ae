#pragma once
// Syntax highlighting with highlight.js, every language it offers, run in Qt's script engine.
//
// The engine (HighlightEngine) is slow to load (a few hundred milliseconds) and slow on large
// texts, so the application runs it only on the worker thread of CodeHighlighter, made on the first
// request, never at start-up; the engine itself comes from a library of its own, loaded then
// (ui/markdown/syntax_engine.h). A request there can be dropped: a newer request or a released
// ticket makes its result be ignored. Only quitting interrupts one, and a pathological line can
// keep one regular expression busy for seconds past the interrupt, so quitting does not wait for it
// either.

#include "ui/markdown/syntax_engine.h"
// The engine's declarations, for the programs that link it and run one themselves.
#include "ui/markdown/highlight/highlight_engine.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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

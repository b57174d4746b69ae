#pragma once
// What the code highlighter's worker runs a request with, and where it comes from.
//
// The engine (highlight.js in Qt's script engine, highlight/highlight_engine.h) needs Qt's QML
// library, some megabytes that nothing else of the client uses. So the application does not link
// it: the engine is a library of its own beside the application library, loaded the first time an
// engine is wanted, and its entry installs the factory here. A program that links the engine in
// (tests, benchmarks) has it installed as it starts. Without one, code stays unstyled.

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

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

// A loaded highlighter. Used on one thread, except interrupt().
class Engine {
public:
    virtual ~Engine() = default;
    // The tokens, or none when the text should stay unstyled (unknown language, failure).
    virtual std::optional<Tokens> highlight(const QString &code, const QString &language) = 0;
    // Makes the script running now, and every later one, stop with an error at its next check.
    // Safe from any thread.
    virtual void interrupt() = 0;
};

// Makes an engine on the thread that uses it; the engine stops loading early once `stop` is set.
using EngineFactory = std::function<std::unique_ptr<Engine>(const std::atomic<bool> *stop)>;

// Called by the engine's library (or a program that links the engine) with its factory.
void installEngine(EngineFactory factory);
// Run the first time the factory is asked for while none is installed: loads the engine's library.
void setEngineLoader(std::function<void()> loader);
// The installed factory, loaded first if need be; empty when no engine is available. Asked on the
// application's thread only.
const EngineFactory &engineFactory();

} // namespace syntax_highlight

#include "ui/markdown/code_highlighter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <vector>

struct CodeHighlighter::Worker {
    // Guards `engine` (made and run on the worker, interrupted from the application's thread) and
    // `stopping` (checked before a result is posted to the highlighter, which stopping may delete).
    std::mutex lock;
    // How the engine is made: found on the application's thread as the highlighter is made (which may
    // load the engine's library); empty when no engine is available, and then every answer is none.
    syntax_highlight::EngineFactory makeEngine;
    std::unique_ptr<syntax_highlight::Engine> engine; // made, used and destroyed on the worker thread
    bool stopping = false;
    bool inRequest = false; // the engine runs a request (a load stops between its files)
    bool abandoned = false; // the thread was left running at quit
    std::atomic<bool> stopLoading{false};
    std::function<void()> startHook;
};

namespace {
CodeHighlighter *theHighlighter = nullptr;

// How long quitting lets an interrupted request take to stop. A script stops at its next
// instruction; only a regular expression still matching takes longer, and is not waited for.
constexpr int kStopGraceMs = 200;

// Threads left running at quit, with their contexts: kept until the process ends, so that nothing
// such a thread touches is destroyed under it.
std::vector<std::pair<QThread *, QObject *>> &abandonedThreads() {
    static auto *threads = new std::vector<std::pair<QThread *, QObject *>>;
    return *threads;
}
} // namespace

CodeHighlighter *CodeHighlighter::instance() {
    if (!theHighlighter) {
        theHighlighter = new CodeHighlighter();
        qAddPostRoutine(&CodeHighlighter::shutDown);
    }
    return theHighlighter;
}

void CodeHighlighter::shutDown() {
    delete theHighlighter;
    theHighlighter = nullptr;
}

int CodeHighlighter::threadsLeftRunning() {
    return int(std::count_if(abandonedThreads().cbegin(), abandonedThreads().cend(),
                             [](const auto &thread) { return thread.first->isRunning(); }));
}

void CodeHighlighter::setRequestStartHook(std::function<void()> hook) {
    std::lock_guard hold(_worker->lock);
    _worker->startHook = std::move(hook);
}

CodeHighlighter::CodeHighlighter()
    : _thread(new QThread)
    , _worker(std::make_shared<Worker>()) {
    _worker->makeEngine = syntax_highlight::engineFactory();
    _thread->setObjectName(QStringLiteral("code highlighter"));
    _workerContext = new QObject();
    _workerContext->moveToThread(_thread);
    connect(
        _thread, &QThread::finished, _workerContext,
        [worker = _worker] {
            std::lock_guard hold(worker->lock);
            // A thread left running at quit that ends once the application is gone ends while the
            // process exits: its engine is left to the exit.
            if (worker->abandoned && !QCoreApplication::instance()) return;
            worker->engine.reset();
        },
        Qt::DirectConnection);
    _thread->start(QThread::LowPriority);
}

CodeHighlighter::~CodeHighlighter() {
    bool inRequest = false;
    {
        std::lock_guard hold(_worker->lock);
        _worker->stopping = true;
        _worker->stopLoading = true;
        if (_worker->engine) _worker->engine->interrupt();
        inRequest = _worker->inRequest;
    }
    // Requests still queued are dropped with the thread's loop; none starts once stopping is set.
    _thread->quit();
    // Idle, or loading the engine (which stops after the file it is reading): joined.
    if (!inRequest) {
        _thread->wait();
        delete _workerContext;
        delete _thread;
        return;
    }
    if (_thread->wait(QDeadlineTimer(kStopGraceMs))) {
        delete _workerContext;
        delete _thread;
        return;
    }
    // Still inside one regular expression (or loading the engine): the thread is left to end on
    // its own. It posts nothing once stopping is set.
    std::lock_guard hold(_worker->lock);
    _worker->abandoned = true;
    abandonedThreads().emplace_back(_thread, _workerContext);
}

std::shared_ptr<HighlightTicket> CodeHighlighter::highlight(QString code, QString language, QObject *context,
                                                            Done done) {
    auto ticket = std::make_shared<HighlightTicket>();
    ++_requests;
    QPointer<QObject> receiver(context);
    QMetaObject::invokeMethod(
        _workerContext,
        [worker = _worker, ticket, code = std::move(code), language = std::move(language), home = this, receiver,
         done = std::move(done)] {
            if (ticket->cancelled) return;
            if (!worker->engine && worker->makeEngine) {
                auto engine = worker->makeEngine(&worker->stopLoading);
                std::lock_guard hold(worker->lock);
                worker->engine = std::move(engine);
            }
            std::function<void()> hook;
            {
                std::lock_guard hold(worker->lock);
                if (worker->stopping) return;
                worker->inRequest = true;
                hook = worker->startHook;
            }
            if (hook) hook();
            auto tokens = worker->engine ? worker->engine->highlight(code, language) : std::nullopt;
            // Under the lock: the highlighter is deleted only after stopping is set under it.
            std::lock_guard hold(worker->lock);
            worker->inRequest = false;
            if (worker->stopping) return;
            QMetaObject::invokeMethod(
                home,
                [ticket, receiver, done, tokens = std::move(tokens)] {
                    if (ticket->cancelled || !receiver) return;
                    done(tokens);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

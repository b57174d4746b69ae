/*
 * Hands each message to one process-wide sink, or to standard output while that sink is empty;
 * setSink swaps the target and returns the old one.
 */
#include "core/base/debug_log.h"

#include <cstdio>

namespace debug_log {

namespace {
Sink &sink() {
    static Sink current;
    return current;
}
} // namespace

void line(const QString &text) {
    if (const Sink &current = sink()) {
        current(text);
        return;
    }
    QByteArray bytes = text.toUtf8();
    // Line feeds become blanks, so one message stays one line.
    bytes.replace('\n', ' ');
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

Sink setSink(Sink replacement) {
    Sink previous = std::move(sink());
    sink() = std::move(replacement);
    return previous;
}

} // namespace debug_log

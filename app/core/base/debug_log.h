#pragma once
// The client keeps no log file. The few background failures nobody else hears of are written as one
// line each to standard output: the message text followed by the error.

#include <QString>
#include <functional>

namespace debug_log {

// Writes the text as one line.
void line(const QString &text);

// Where lines go instead of standard output (tests); an empty sink restores standard output.
// Returns the sink that was in place.
using Sink = std::function<void(const QString &)>;
Sink setSink(Sink sink);

} // namespace debug_log

#pragma once
// The events every realtime connection hands on besides its own ("message.sent", "call.*"): the
// ones the modules listen to, told once by whoever knows the modules.

#include <QString>
#include <functional>

namespace realtime {

// Replaces the test; none hands on nothing more.
void handOnAlso(std::function<bool(const QString &event)> wanted);
// Whether a connection hands the event on.
bool handedOn(const QString &event);

} // namespace realtime

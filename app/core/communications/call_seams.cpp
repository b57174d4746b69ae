/*
 * Fixed refusal texts for calls and meetings, kept together so callers word them alike.
 */
#include "core/communications/call_seams.h"

namespace call_seams {

QString ongoingCallMessage() { return QStringLiteral("End your ongoing call before starting another."); }
QString leaveCallFirstMessage() { return QStringLiteral("Leave your current call before joining this meeting."); }

} // namespace call_seams

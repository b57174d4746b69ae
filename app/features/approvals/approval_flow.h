#pragma once
// One decision from the details or the inbox: the request is read afresh (a decision held as
// uncertain is settled when the read shows the request moved on), refused when it is no longer
// the user's to decide, and decided in the decide dialog; a recorded decision makes every
// resource of the account reload.

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

namespace approval_flow {

// The confirmation text of a recorded decision, or none when the dialog was closed without one
// (or the context went meanwhile). Fails with the read's error or with "This request is no longer
// awaiting your decision.".
QCoro::Task<std::optional<QString>> decide(QWidget *context, Session &session, QString type, int64_t id, bool approve);

} // namespace approval_flow

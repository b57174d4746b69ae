#pragma once
// Two chat lists that open in the generic chat panel: the conversation's scheduled messages, each of
// which can be cancelled, and a collection of messages such as the pinned ones, from which the user
// picks one to jump to.
//
//     co_await chat_tools::scheduledMessages(this, session, conversationId);
//     if (auto message = co_await chat_tools::messageCollection(this, session, path)) jumpTo(*message);

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

namespace chat_tools {

// "scheduled_at" as the list shows it: local time, "yyyy-MM-dd hh:mm:ss.zzz" with microseconds
// after the milliseconds when they are not zero; "" when missing or unreadable. A time with a zone
// mark or an offset is converted to local time; one without is taken as local.
QString scheduledTime(const Json &value);

QCoro::Task<> scheduledMessages(QWidget *context, Session &session, int64_t conversationId);
// Completes with the chosen message, or none when the panel was closed.
QCoro::Task<std::optional<Json>> messageCollection(QWidget *context, Session &session, QString path);

} // namespace chat_tools

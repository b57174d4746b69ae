#pragma once
// The id a write is sent under ("Idempotency-Key", a message's client reference, a mail's send
// key): a version 4 UUID in lower-case canonical form. Every request id of the client is made here,
// so the server sees one form whatever sent it.

#include <QString>

namespace net {

QString newRequestId();

} // namespace net

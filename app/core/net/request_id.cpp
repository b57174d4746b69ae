/*
 * Makes a fresh random id per call and remembers none.
 */
#include "core/net/request_id.h"

#include <QUuid>

namespace net {

// By default, toString would wrap the id in braces.
QString newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

} // namespace net

#pragma once
// How a write's task ended, as tests compare it: "ok", "refused: <message>" (refused before it was
// sent) or "status <n>" (the server's status, 0 when no answer came).

#include "core/base/errors.h"
#include "core/base/json.h"
#include "wait.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace testing_support {

inline QString writeOutcome(QCoro::Task<Json> task) {
    try {
        wait(std::move(task));
        return QStringLiteral("ok");
    } catch (const FormatException &error) {
        return QStringLiteral("refused: ") + error.message();
    } catch (const ApiException &error) {
        return QStringLiteral("status ") + QString::number(error.status());
    }
}

} // namespace testing_support

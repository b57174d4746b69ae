#pragma once
// The content of a request form below its notices: while editing, the area's own section, the
// custom fields, the bonus recipients, file fields and the profile photo; otherwise the read-only
// view (summary, ladder, bonus recipients' schedules, custom fields as text). Follows its draft and
// upload; only what changed is redrawn.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class RequesterDraft;
class RequestFileUpload;
class Session;

struct RequestFormHooks {
    // The form's confirmation dialog: (title, message, action label) -> yes.
    std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
};

class RequestFormFields : public QWidget {
    Q_OBJECT
public:
    RequestFormFields(Session &session, RequesterDraft &draft, RequestFileUpload &upload, RequestFormHooks hooks,
                      QWidget *parent = nullptr);

    // Editing form (true) or read-only view (false).
    void setEditing(bool editing);
    bool editing() const;
    // Editing, the draft editable, no upload running or held.
    bool enabled() const;
    const QString &photoError() const;
};

#pragma once
// The content of a request form below its notices: while editing, the area's own section, the
// custom fields, the bonus recipients, file fields and the profile photo; otherwise the read-only
// view (summary, ladder, bonus recipients' schedules, custom fields as text). Follows its draft and
// upload; only what changed is redrawn.
//
// Redrawing: the widgets are built anew only when the form's shape changes (editing toggled, the
// draft or its options reloaded, recipients or payments added or removed, a custom field shown or
// hidden). Any other change of the draft updates the controls in place: inputs take their values
// (keeping the cursor when unchanged), buttons their enabled state. A keystroke of the user's own
// updates only what depends on it: its recipient card's totals line and the enabled buttons.
// Building anew waits for the next turn of the event loop, so a control is never deleted inside
// its own signal, and the focused input gets the focus back with its cursor.

#include "core/base/json.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;
class RequesterDraft;
class RequestFileUpload;
class RequestInput;
class Session;

struct RequestFormHooks {
    // The form's confirmation dialog: (title, message, action label) -> yes.
    std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
    // The system dialog for one file of any type: its path, "" when cancelled. The system's when
    // not given.
    std::function<QString(QWidget *parent)> pickFile = {};
    // Opens a link in the external application; true when it was opened. The system's when not
    // given.
    std::function<bool(const QUrl &link)> openLink = {};
};

class RequestFormFields : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kNotOpened = "This attachment could not be opened.";
    static constexpr auto kSaveFirst = "Save your draft before attaching a file. Maximum 20 MB.";

    RequestFormFields(Session &session, RequesterDraft &draft, RequestFileUpload &upload, RequestFormHooks hooks,
                      QWidget *parent = nullptr);

    // Editing form (true) or read-only view (false).
    void setEditing(bool editing);
    bool editing() const;
    // Editing, the draft editable, no upload running or held.
    bool enabled() const;
    const QString &photoError() const;

    // How many times the widgets were built anew (what the benchmark and tests watch).
    int builds() const { return _builds; }
    // The bound input of a place in the draft, null when none shows: a place is "values" or
    // "answers" followed by a JSON pointer ("values/title", "values/items/0/disbursements/1/amount",
    // "answers/cv").
    RequestInput *inputAt(const QString &place) const;
    // A control by name, null when none shows: "select/<place>", "check/<place>", "chip/<place>/<value>",
    // "attach/<key>", "remove/<key>", "link/<key>", "totals/<recipient>", "addPayment/<recipient>",
    // "removeRecipient/<recipient>", "removePayment/<recipient>/<payment>", "addRecipient",
    // "change", "replacement", "photo", "photoRemove", "photoError", "readOnly/<key>".
    QWidget *control(const QString &name) const;

    // The actions behind the buttons.
    QCoro::Task<> chooseContext(QString key, QString chosen);
    QCoro::Task<> addRecipient();
    QCoro::Task<> pickFile(QString fieldKey);
    QCoro::Task<> removeFile(QString fieldKey);
    QCoro::Task<> openFile(QString fieldKey);
    QCoro::Task<> pickPhoto();

Q_SIGNALS:
    // The widgets were built anew (they show from the next turn of the event loop).
    void built();

private:
    using Refresh = std::function<void()>;
    struct Bound {
        QPointer<RequestInput> input;
        QString place;
        bool editable = true;
    };
    struct InputOptions {
        QString label = {};
        QString hint = {};
        bool multiline = false;
        bool required = false;
        bool editable = true;
    };

    // Building and redrawing.
    void draftChanged();
    void updateSlowShape();
    void scheduleBuild();
    void build();
    void refreshAll();
    void refreshLight();
    QString shape() const;
    QWidget *areaSection();
    QWidget *incrementSection();
    QWidget *bonusSection();
    QWidget *manpowerSection();
    QList<QWidget *> customSections(bool editing);
    QWidget *customField(const Json &field, bool editing);
    QWidget *customControl(const Json &field);
    QWidget *fileField(const Json &field);
    QWidget *photoField(const Json &field);
    QWidget *recipientsSection();
    QWidget *recipientCard(int index);
    QWidget *paymentRow(int recipient, int index);
    QWidget *summarySection();
    QList<QWidget *> bonusSchedules();

    // The draft at a place, and the controls that show and change it.
    Json read(const QString &place) const;
    void store(const QString &place, const Json &value);
    void change(const std::function<void(Json &values, Json &answers)> &edit, int card = -1);
    RequestInput *input(const QString &place, InputOptions options);
    QWidget *select(const QString &place, const QString &label, const Json &options,
                    std::function<void(std::optional<QString>)> changed = {}, bool required = false);
    void onRefresh(Refresh refresh) { _light.append(std::move(refresh)); }
    void remember(const QString &name, QWidget *widget);

    // Actions.
    QCoro::Task<std::optional<Json>> person();
    QCoro::Task<> chooseReplacement();
    QCoro::Task<> changeEmployee();
    bool fileEnabled(const Json &field) const;
    bool fileRemovable(const Json &field) const;
    Json fieldOf(const QString &key) const;
    QCoro::Task<bool> confirm(QString title, QString message, QString action);
    QString pickPath();

    QPointer<Session> _session;
    RequesterDraft &_draft;
    RequestFileUpload &_upload;
    RequestFormHooks _hooks;
    bool _editing = false;
    QString _photoError;

    QVBoxLayout *_column;
    QWidget *_content = nullptr;
    QString _shape;
    QString _slowShape;
    bool _buildQueued = false;
    bool _ownEdit = false;
    bool _shownChanged = false;
    // The own edit is one place's new value, which its control already shows.
    bool _typed = false;
    int _ownCard = -1;
    int _builds = 0;
    QList<Bound> _bound;
    QList<Refresh> _light;
    QHash<int, Refresh> _totals;
    QHash<QString, QPointer<QWidget>> _controls;
};

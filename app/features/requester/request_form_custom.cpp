// The custom fields of the request form: grouped and shown by their conditions, each type's
// control or its read-only text, the file fields (upload, removal, opening) and the profile photo.

#include "features/requester/request_form_fields.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "core/requester/request_file_upload.h"
#include "core/requester/request_form_rules.h"
#include "core/requester/requester_draft.h"
#include "features/requester/avatar_preview.h"
#include "features/requester/request_form_labels.h"
#include "features/requester/request_section.h"
#include "features/requester/request_select.h"
#include "ui/buttons.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/picked_files.h"
#include "ui/request_input.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

using request_form_labels::line;
using request_form_labels::Style;

namespace {

constexpr auto kPhotoNote = "JPEG, PNG or WebP, up to 5 MB. HR reviews the change before it replaces your photo.";

// A field key as the last part of a place (a JSON pointer token).
QString token(const QString &key) {
    // The tilde has to be replaced first, or the "~" of a fresh "~1" would be escaped again. A key
    // "a/b~c" becomes "a~1b~0c" and so stays one step of the pointer instead of two.
    return QString(key).replace(QLatin1Char('~'), QStringLiteral("~0")).replace(QLatin1Char('/'), QStringLiteral("~1"));
}

// The leading "answers" is what read and store look at to choose the answers over the values; the
// rest is the pointer within them.
QString answerPlace(const QString &key) { return QStringLiteral("answers/") + token(key); }

// The answer's values as texts (a list; anything else selects nothing).
QStringList chosenValues(const Json &answer) {
    QStringList values;
    if (!answer.is_array()) return values;
    for (const Json &value : answer) values << json::toQString(json::textForm(value));
    return values;
}

// Accepts true, the number 1 and the text "1"; anything else, a missing answer included, shows as
// unticked.
bool ticked(const Json &answer) {
    return answer == Json(true) || answer == Json(1) || (answer.is_string() && answer.get<std::string>() == "1");
}

} // namespace

// The groups come from the same visibleGroups call that shape() uses, so an answer that shows or
// hides a field also changes the shape and leads to a rebuild. The two calls must stay alike.
QList<QWidget *> RequestFormFields::customSections(bool editing) {
    QList<QWidget *> sections;
    for (const request_form::FieldGroup &group : request_form::visibleGroups(_draft.preparation(), _draft.answers())) {
        QList<QWidget *> fields;
        for (const Json &field : group.fields) fields << customField(field, editing);
        sections << new RequestSection(group.label, icons::kEditForm, fields);
    }
    return sections;
}

// Looks the field up in the present preparation, and gives an empty object when the key is gone.
// The file actions carry only a key and come here each time, so they judge the field as it is now,
// not as it was when their button was built.
Json RequestFormFields::fieldOf(const QString &key) const {
    for (const Json &field : JsonValues(_draft.preparation()).list("fields")) {
        if (JsonValues(field).text("key") == key) return field;
    }
    return Json::object();
}

// Stacks label, content and description in one box. File and image fields are handled before the
// editable test because their builders decide for themselves what to offer while editing; of the
// other types, only editable ones get a control, and the rest become text.
QWidget *RequestFormFields::customField(const Json &field, bool editing) {
    const JsonValues read(field);
    const QString key = read.text("key");
    const QString type = read.text("type");
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QString label = read.text("label") + (read.flag("required") ? QStringLiteral(" *") : QString());
    if (type != QLatin1String("checkbox") || !editing) column->addWidget(line(label, Style::Bold));

    const bool profile = _draft.area() == RequesterArea::Profile;
    if (type == QLatin1String("file")) {
        column->addWidget(fileField(field));
    } else if (type == QLatin1String("image")) {
        column->addWidget(photoField(field));
    } else if (editing && read.flag("editable")) {
        column->addWidget(customControl(field));
    } else {
        // The local read wraps the field's own JSON and hides the member of the same name, hence
        // the explicit this-> to reach the draft's answer.
        const QString answer = request_form::answerText(field, this->read(answerPlace(key)));
        if (profile && !read.flag("editable")) {
            column->addWidget(line(read.text("current_display", answer), Style::Body));
            column->addWidget(line(QStringLiteral("Update this field on the web."), Style::Small));
        } else {
            QLabel *text = line(answer, Style::Body, true);
            // Kept under its own "readOnly/" name, so that the text can be found through control()
            // like the live controls.
            remember(QStringLiteral("readOnly/") + key, text);
            column->addWidget(text);
        }
    }
    const QString description = read.text("description");
    if (!description.isEmpty()) column->addWidget(line(description, Style::Small));
    return box;
}

namespace {

// A custom field's label stands above its control, outside it: the control's focusable parts are
// given it as their accessible name, so a screen reader says what they are for.
void nameUnlabelled(QWidget *control, const QString &label) {
    if (!control || label.isEmpty()) return;
    QList<QWidget *> parts = control->findChildren<QWidget *>();
    // findChildren leaves out the control itself, which may be the focusable part, so it is added
    // by hand.
    parts.prepend(control);
    for (QWidget *part : parts) {
        // Parts that never take the focus are passed over, and a name already given by the control
        // is kept.
        if (part->focusPolicy() != Qt::NoFocus && part->accessibleName().isEmpty()) part->setAccessibleName(label);
    }
}

} // namespace

// Picks the control by type, with a plain text input for every type not named here. Each control
// writes through store() and takes its state back from the draft in a refresh callback, which
// build() runs once at its end; check boxes and chips are therefore created blank.
QWidget *RequestFormFields::customControl(const Json &field) {
    const JsonValues read(field);
    const QString key = read.text("key");
    const QString type = read.text("type");
    const QString place = answerPlace(key);

    if (type == QLatin1String("checkbox")) {
        auto *check = new QCheckBox(read.text("label") + (read.flag("required") ? QStringLiteral(" *") : QString()));
        connect(check, &QCheckBox::toggled, this, [this, place](bool on) { store(place, on); });
        remember(QStringLiteral("check/") + place, check);
        onRefresh([this, check, place] {
            // Without the blocker, showing the draft's answer would fire toggled and store that
            // answer back as if the user had made the change.
            const QSignalBlocker quiet(check);
            check->setChecked(ticked(this->read(place)));
            check->setEnabled(enabled());
        });
        return check;
    }
    if (type == QLatin1String("select") || type == QLatin1String("radio")) {
        // A cleared choice is stored as null, not as an empty text.
        QWidget *choice = select(place, QString(), read.value("options"), [this, place](std::optional<QString> chosen) {
            store(place, chosen ? Json(chosen->toStdString()) : Json());
        });
        nameUnlabelled(choice, read.text("label"));
        return choice;
    }
    if (type == QLatin1String("multi_select")) {
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(chips, {.gap = 8, .lineGap = 8});
        for (const Json &option : api::rows(read.value("options"))) {
            const QString value = JsonValues(option).text("value");
            auto *chip = new OrvelButton(OrvelButton::Kind::Outlined, JsonValues(option).text("label"));
            chip->setCheckable(true);
            // Held by value in both callbacks below, which run long after this loop is over. The
            // refresh has to call it itself, since it blocks the toggled signal that would
            // otherwise repaint the chip.
            const auto paint = [chip](bool on) {
                const auto &t = theme::of(chip);
                chip->setBackground(on ? std::optional<QColor>(t.color(t.colors.secondaryContainer)) : std::nullopt);
            };
            connect(chip, &QAbstractButton::toggled, this, [this, place, value, paint](bool on) {
                paint(on);
                // Starts from the list in the draft, not from the state of the chips, and removes
                // the value before adding it so that it can't stand twice. With ["a", "b"],
                // switching "a" off stores ["b"] and switching it on again stores ["b", "a"]: the
                // order is that of the clicks. Switching the last one off stores an empty list,
                // not null.
                QStringList chosen = chosenValues(this->read(place));
                chosen.removeAll(value);
                if (on) chosen.append(value);
                Json list = Json::array();
                for (const QString &text : chosen) list.push_back(text.toStdString());
                store(place, list);
            });
            remember(QStringLiteral("chip/") + place + QLatin1Char('/') + value, chip);
            onRefresh([this, chip, place, value, paint] {
                // Blocked for the same reason as the check box: setChecked would otherwise store
                // the list anew during a mere refresh.
                const QSignalBlocker quiet(chip);
                const bool on = chosenValues(this->read(place)).contains(value);
                chip->setChecked(on);
                paint(on);
                chip->setEnabled(enabled());
            });
            flow->addWidget(chip);
        }
        return chips;
    }
    InputOptions options;
    // These hints only tell the user the expected form; the typed text isn't checked here.
    if (type == QLatin1String("date")) options.hint = QStringLiteral("YYYY-MM-DD");
    if (type == QLatin1String("number") || type == QLatin1String("numeric") || type == QLatin1String("currency_amount")) {
        options.hint = QStringLiteral("Number without grouping separators");
    }
    options.multiline = type == QLatin1String("textarea");
    QWidget *typed = input(place, options);
    nameUnlabelled(typed, read.text("label"));
    return typed;
}

// ---------------------------------------------------------------- file fields

bool RequestFormFields::fileRemovable(const Json &field) const {
    // Unsaved changes block the file buttons. This is why draftChanged runs the light refreshes
    // when the draft turns from saved to changed or back, even though typing otherwise leaves the
    // other controls alone.
    return enabled() && JsonValues(field).flag("editable") && !_draft.isChanged();
}

// Attaching also needs an id, so a draft that was never saved offers the button greyed.
bool RequestFormFields::fileEnabled(const Json &field) const { return fileRemovable(field) && _draft.id().has_value(); }

// The name link is there whenever a file exists, also in the read-only view; the buttons and the
// note come only while editing. Whether a file exists is settled at build time, which works
// because the preparation is part of the shape.
QWidget *RequestFormFields::fileField(const Json &field) {
    const JsonValues read(field);
    const QString key = read.text("key");
    const Json file = read.obj("file");
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!file.empty()) {
        auto *link = new OrvelButton(OrvelButton::Kind::Text, JsonValues(file).text("name"));
        link->setGlyph(icons::kAttach);
        connect(link, &QAbstractButton::clicked, this, [this, key] { async::spawn(openFile(key)); });
        remember(QStringLiteral("link/") + key, link);
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    if (_editing) {
        auto *row = new QHBoxLayout;
        auto *attach = new OrvelButton(OrvelButton::Kind::Outlined,
                                       file.empty() ? QStringLiteral("Attach file") : QStringLiteral("Replace file"));
        connect(attach, &QAbstractButton::clicked, this, [this, key] { async::spawn(pickFile(key)); });
        remember(QStringLiteral("attach/") + key, attach);
        // The callback holds a copy of the field. An outside change to the preparation alters the
        // shape and rebuilds the form, which replaces the callback together with its copy.
        onRefresh([this, attach, field] { attach->setEnabled(fileEnabled(field)); });
        row->addWidget(attach);
        if (!file.empty()) {
            auto *remove = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Remove"));
            connect(remove, &QAbstractButton::clicked, this, [this, key] { async::spawn(removeFile(key)); });
            remember(QStringLiteral("remove/") + key, remove);
            onRefresh([this, remove, field] { remove->setEnabled(fileRemovable(field)); });
            row->addWidget(remove);
        }
        row->addStretch(1);
        column->addLayout(row);
        column->addWidget(line(QString::fromLatin1(kSaveFirst), Style::Small));
    }
    return box;
}

// Runs in steps that may each outlast the form: choosing a path, looking at the size, reading the
// bytes and handing them to the upload. The key is taken by value because the coroutine outlives
// the click that started it.
QCoro::Task<> RequestFormFields::pickFile(QString fieldKey) {
    QPointer self(this);
    if (!fileEnabled(fieldOf(fieldKey))) co_return;
    const QString path = pickPath();
    if (!self || path.isEmpty()) co_return;
    // Tested again because a file dialog keeps handling events while it is open, so the draft or
    // an upload may have moved on since the first test.
    if (!fileEnabled(fieldOf(fieldKey))) co_return;
    // Guarded apart from the form: the upload is a separate object, and its error can still be set
    // after the form has gone.
    QPointer<RequestFileUpload> upload(&_upload);
    const QStringList paths{path};
    try {
        // The size is known before a byte is read: a huge file never lands in memory.
        const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
        if (!self || !upload) co_return;
        const picked_files::PickedFile file = files.value(0);
        // A negative size marks a file that couldn't be looked at. It is sorted out before the
        // size rule, which would otherwise be given a number that is no size.
        if (file.size < 0) throw FormatException(picked_files::unreadable(file.name));
        if (const auto fault = request_form::fileSizeFault(file.size)) throw FormatException(*fault);
        const std::optional<QByteArray> bytes = co_await QtConcurrent::run(picked_files::read, file.path, file.size);
        if (!self || !upload) co_return;
        if (!bytes) throw FormatException(picked_files::unreadable(file.name));
        co_await upload->start(fieldKey, file.name, *bytes);
    } catch (...) {
        if (upload) upload->setError(api::errorText(std::current_exception()));
    }
}

// Tests the state, asks, then sends the deletion through the draft. Going through mutate keeps the
// draft the one owner of its item; this method changes no widget itself.
QCoro::Task<> RequestFormFields::removeFile(QString fieldKey) {
    QPointer self(this);
    if (!fileRemovable(fieldOf(fieldKey)) || !_draft.id()) co_return;
    const bool yes = co_await confirm(QStringLiteral("Remove this attachment?"),
                                      QStringLiteral("The attachment will be removed from this draft."),
                                      QStringLiteral("Remove"));
    // The id is tested once more since the draft may have changed while the question was open, and
    // the path below dereferences it.
    if (!self || !yes || !_draft.id()) co_return;
    // For id 12 and a key that needs no escaping, such as "contract", the path ends in
    // "/12/fields/contract/file".
    const QString path = requester::path(_draft.area()) + QLatin1Char('/') + QString::number(*_draft.id()) +
                         QStringLiteral("/fields/") + request_form::keySegment(fieldKey) + QStringLiteral("/file");
    // The revision is read after the question was answered, so it is the one the draft holds at
    // the moment of sending.
    Json body{{"revision", JsonValues(_draft.item()).value("revision")}};
    RequesterMutate options{.method = QStringLiteral("DELETE")};
    co_await _draft.mutate(path, std::move(body), QStringLiteral("file"), std::move(options));
}

// Takes the link from the present preparation and turns it into an address for this workspace. A
// missing session, a link that attachmentUri rejects by throwing and a failed opening all end in
// the same message.
QCoro::Task<> RequestFormFields::openFile(QString fieldKey) {
    const QString link = JsonValues(JsonValues(fieldOf(fieldKey)).obj("file")).text("url");
    std::optional<QUrl> address;
    try {
        if (_session) address = api::attachmentUri(link, workspace_address::of(*_session));
    } catch (const std::exception &) {
        address.reset();
    }
    // The hook, when set, takes the place of the desktop's opener; without an address neither is
    // called.
    const bool opened = address && (_hooks.openLink ? _hooks.openLink(*address) : QDesktopServices::openUrl(*address));
    if (!opened) theme::showError(this, QString::fromLatin1(kNotOpened));
    co_return;
}

// ---------------------------------------------------------------- the profile photo

QWidget *RequestFormFields::photoField(const Json &field) {
    const JsonValues read(field);
    const auto &photo = _draft.photo();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const std::optional<QString> current =
        read.text("current_url").isEmpty() ? std::nullopt : std::optional<QString>(read.text("current_url"));
    auto *preview = photo ? new AvatarPreview(std::nullopt, photo->bytes, QStringLiteral("Proposed"), {})
                          : new AvatarPreview(current, std::nullopt, QStringLiteral("Current"),
                                              _session ? AvatarPreview::fetchFor(*_session) : AvatarPreview::Fetch());
    column->addWidget(preview, 0, Qt::AlignLeft);
    if (_editing) {
        auto *row = new QHBoxLayout;
        auto *choose = new OrvelButton(OrvelButton::Kind::Outlined,
                                       photo ? QStringLiteral("Replace") : QStringLiteral("Choose photo"));
        connect(choose, &QAbstractButton::clicked, this, [this] { async::spawn(pickPhoto()); });
        remember(QStringLiteral("photo"), choose);
        // Hidden when the form can't be edited at all, but only greyed while the draft is being
        // sent, so the row doesn't jump during a send.
        onRefresh([this, choose] {
            choose->setVisible(enabled());
            choose->setEnabled(!_draft.sending());
        });
        row->addWidget(choose);
        if (photo) {
            auto *remove = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Remove"));
            connect(remove, &QAbstractButton::clicked, this, [this] {
                // Tested at the click as well, because the button shows only the state of the last
                // refresh.
                if (enabled() && !_draft.sending()) _draft.clearImage();
            });
            remember(QStringLiteral("photoRemove"), remove);
            onRefresh([this, remove] {
                remove->setVisible(enabled());
                remove->setEnabled(!_draft.sending());
            });
            row->addWidget(remove);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    // The label is always built and is hidden while there is no error, so an error can appear
    // through a light refresh without a rebuild. Its text lives in the form and therefore outlasts
    // one.
    QLabel *error = line(QString(), Style::Error);
    remember(QStringLiteral("photoError"), error);
    onRefresh([this, error] {
        error->setText(_photoError);
        error->setVisible(!_photoError.isEmpty());
    });
    column->addWidget(error);
    column->addWidget(line(QString::fromLatin1(kPhotoNote), Style::Small));
    return box;
}

// Like pickFile, but the result goes into the draft and not to the upload, so it needs no saved
// draft and is sent nowhere from here.
QCoro::Task<> RequestFormFields::pickPhoto() {
    QPointer self(this);
    if (!enabled() || _draft.sending()) co_return;
    // The old error goes before the dialog opens, and stays gone if the user cancels.
    _photoError.clear();
    refreshLight();
    const QString path = pickPath();
    if (!self || path.isEmpty()) co_return;
    const QStringList paths{path};
    try {
        const QString name = QFileInfo(path).fileName();
        // The name alone refuses a wrong type, before anything is read.
        if (const auto fault = request_form::photoNameFault(name)) throw FormatException(*fault);
        const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
        if (!self) co_return;
        const picked_files::PickedFile file = files.value(0);
        if (file.size < 0) throw FormatException(picked_files::unreadable(file.name));
        if (const auto fault = request_form::photoSizeFault(file.size)) throw FormatException(*fault);
        const std::optional<QByteArray> bytes = co_await QtConcurrent::run(picked_files::read, file.path, file.size);
        if (!self) co_return;
        if (!bytes) throw FormatException(picked_files::unreadable(file.name));
        // Still inside the try, so an exception from the draft also ends up as the photo's error.
        _draft.setImage(file.name, *bytes);
    } catch (...) {
        // The error is a member of the form, so it can't be set once the form is gone; in pickFile
        // the upload holds it instead.
        if (!self) co_return;
        _photoError = api::errorText(std::current_exception());
        refreshLight();
    }
}

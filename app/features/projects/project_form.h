#pragma once
// The one generic form of the project screens. A caller lists its fields as ProjectField
// descriptors and hands over a submit function; projectForm shows them in a modal (600 × 620),
// collects every value as trimmed text, names the first empty required field, runs submit and
// shows its failure in one line under the fields, keeping every value. While submit runs the form
// is disabled and refuses to close (Escape, "Close" and "Cancel" do nothing). A successful submit
// closes the form with its reply.
//
// The kind of control follows from the descriptor: a search makes a remote pick (remote_picker::pick),
// options a multiple choice (values joined by ","), mention members a text with "@" mentions, no
// choices a free text (with a calendar button when the key ends with "_date"), and choices a
// single choice.

#include "core/base/json.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class OrvelButton;
class OrvelInput;
class QLabel;
class QVBoxLayout;

struct ProjectField {
    using Choices = std::vector<std::pair<QString, QString>>; // value, label
    using Search = std::function<QCoro::Task<Json>(QString query)>;

    QString key;
    QString label;
    bool required = false;
    bool multiline = false;
    std::optional<Choices> choices = std::nullopt;
    // The starting value's text form ("" for none).
    Json initialValue = nullptr;
    Search search = {};
    QString searchListKey = QStringLiteral("users");
    QString initialChoiceLabel = {};
    Choices options = {};
    Json mentionMembers = Json::array();

    enum class Kind { RemotePick, MultipleChoice, Mention, Text, SingleChoice };
    Kind kind() const;
};

namespace project_widgets {

struct ProjectFormOptions {
    QString button = QStringLiteral("Save");
    QWidget *description = nullptr;
};

using ProjectSubmit = std::function<QCoro::Task<Json>(Json values)>;

// Shows the form and completes with submit's reply, or none when it closed without one.
QCoro::Task<std::optional<Json>> projectForm(QWidget *context, std::vector<ProjectField> fields, ProjectSubmit submit,
                                             QString title, ProjectFormOptions options = {});

// The chosen values of a multiple choice: split at ",", trimmed, empty ones dropped.
QStringList chosenValues(const QString &text);

} // namespace project_widgets

// The form itself, inside its modal.
class ProjectForm : public QWidget {
    Q_OBJECT
public:
    ProjectForm(QString title, QString button, std::vector<ProjectField> fields, project_widgets::ProjectSubmit submit,
                QWidget *description, QWidget *parent = nullptr);

    // The current text of a field.
    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &text);
    QString pickedLabel(const QString &key) const { return _pickedLabels.count(key) ? _pickedLabels.at(key) : QString(); }
    bool saving() const { return _saving; }
    // The error line, or "" when none.
    QString errorText() const;
    OrvelButton *submitButton() const { return _submit; }
    OrvelButton *cancelButton() const { return _cancel; }
    // The control of a field.
    QWidget *control(const QString &key) const { return _controls.count(key) ? _controls.at(key) : nullptr; }

    // The submit button's action; completes when the save has ended.
    QCoro::Task<> save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildControl(const ProjectField &field);
    QWidget *buildText(const ProjectField &field);
    QWidget *buildSingleChoice(const ProjectField &field);
    QWidget *buildRemotePick(const ProjectField &field);
    QWidget *buildMention(const ProjectField &field);
    QCoro::Task<> pickRemote(ProjectField field);
    QCoro::Task<> pickDate(QString key, QString label);
    void setSaving(bool saving);
    void refreshRemote(const QString &key);

    QString _title;
    std::vector<ProjectField> _fields;
    project_widgets::ProjectSubmit _onSubmit;
    std::map<QString, QString> _values;
    std::map<QString, QString> _pickedLabels;
    std::map<QString, QWidget *> _controls;
    std::vector<QWidget *> _disabledWhileSaving;
    QLabel *_error;
    OrvelButton *_cancel;
    OrvelButton *_submit;
    QString _button;
    bool _saving = false;
};

// A multiple choice: chips of the chosen values (removable), a search of the options, and chips of
// the options left.
class ProjectChoicesField : public QWidget {
    Q_OBJECT
public:
    ProjectChoicesField(ProjectField field, QString text, std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setEnabled(bool enabled);
    OrvelInput *searchInput() const { return _search; }
    // The note shown when no option is left ("All added." or "Nothing matches “…”."), or "".
    QString note() const;

private:
    void rebuild();
    void write(QStringList chosen);

    ProjectField _field;
    QString _text;
    std::function<void(const QString &)> _onChanged;
    bool _enabled = true;
    OrvelInput *_search;
    QWidget *_picked;
    QWidget *_offered;
    QLabel *_note;
};

/*
 * Runs modal dialogs as coroutines: the caller awaits, the dialog opens, and the task resumes when
 * it finishes or is destroyed. The name dialog does the saving itself: submit() awaits the
 * caller's function and closes on success, or stays open with the error. The folder chooser opens
 * while loadFolderTree() fetches its list separately, and leaves the choice in answer for
 * chooseFileFolder() to read. A dialog can disappear during an await, so QPointers to it are
 * tested before use.
 */
#include "features/files/file_dialogs.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/files/files_client.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The name dialog: a required "Name" field, "Cancel" and "Save"; it refuses to close while saving.
class NameDialog final : public OrvelDialog {
public:
    NameDialog(QWidget *context, QString title, file_details::NameDialogOptions options,
               std::function<QCoro::Task<>(QString)> save)
        : OrvelDialog(context, title)
        , _save(std::move(save)) {
        setObjectName(QStringLiteral("fileNameDialog"));
        setPanelWidth(420, 460);
        // The message is optional, and an empty one is treated like none, so no blank gap appears
        // above the field.
        if (options.message && !options.message->isEmpty()) {
            auto *message = new QLabel(*options.message, this);
            message->setObjectName(QStringLiteral("fileNameMessage"));
            message->setWordWrap(true);
            message->setTextFormat(Qt::PlainText);
            content()->addWidget(message);
            content()->addSpacing(12);
        }
        _name = new OrvelInput({.label = QStringLiteral("Name"),
                                .required = true,
                                .autofocus = true,
                                .capitalization = OrvelInput::Capitalization::Sentences,
                                .maxLength = 255,
                                .onChanged = [this](const QString &) { refresh(); },
                                .onSubmitted = [this](const QString &) { async::spawn(submit()); }},
                               this);
        _name->setObjectName(QStringLiteral("fileName"));
        // Changing the text can call refresh() before the buttons exist, which is why refresh()
        // checks for the save button.
        _name->setText(options.initial);
        content()->addWidget(_name);
        _error = new QLabel(this);
        _error->setObjectName(QStringLiteral("fileNameError"));
        _error->setWordWrap(true);
        _error->setTextFormat(Qt::PlainText);
        _error->hide();
        content()->addWidget(_error);

        _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
        _cancel->setObjectName(QStringLiteral("fileNameCancel"));
        connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        _saveButton = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Save"), this);
        _saveButton->setObjectName(QStringLiteral("fileNameSave"));
        connect(_saveButton, &QAbstractButton::clicked, this, [this] { async::spawn(submit()); });
        buttons()->addWidget(_cancel);
        buttons()->addWidget(_saveButton);
        // The first full refresh, once all controls are made: with an empty initial name, Save
        // starts disabled.
        refresh();
    }

    // Cancel and Escape both arrive here. Ignoring them during a save keeps the dialog there to
    // show the outcome.
    void reject() override {
        if (!_busy) OrvelDialog::reject();
    }

    // Reached from both the Save button and Enter in the field. Enter does not depend on the
    // button being enabled, so the busy and empty checks are repeated here: "  Plan  " is saved as
    // "Plan", while a name of spaces does nothing.
    QCoro::Task<> submit() {
        const QString name = _name->text().trimmed();
        if (_busy || name.isEmpty()) co_return;
        QPointer self(this);
        _busy = true;
        _error->hide();
        refresh();
        std::exception_ptr failure;
        try {
            co_await _save(name);
        } catch (...) {
            failure = std::current_exception();
        }
        // The dialog may have been destroyed during the save; from here on its members are used.
        if (!self) co_return;
        _busy = false;
        if (!failure) {
            accept();
            co_return;
        }
        // The dialog stays open with the typed name, and the refresh() below enables the controls
        // for another try.
        _error->setText(api::errorText(failure));
        _error->setStyleSheet(
            QStringLiteral("color: %1").arg(theme::of(this).color(theme::of(this).colors.error).name()));
        _error->show();
        refresh();
    }

private:
    void refresh() {
        if (!_saveButton) return; // still being built
        _name->setEnabled(!_busy);
        _cancel->setEnabled(!_busy);
        _saveButton->setText(_busy ? QStringLiteral("Saving…") : QStringLiteral("Save"));
        _saveButton->setEnabled(!_busy && !_name->text().trimmed().isEmpty());
    }

    std::function<QCoro::Task<>(QString)> _save;
    OrvelInput *_name = nullptr;
    QLabel *_error = nullptr;
    OrvelButton *_cancel = nullptr;
    OrvelButton *_saveButton = nullptr;
    // True while a save runs; it blocks closing, a second submit and editing.
    bool _busy = false;
};

// "Move to folder": a list that fills when the folder tree arrives.
class FolderChooser final : public OrvelDialog {
public:
    FolderChooser(QWidget *context, QSet<int64_t> leaveOut)
        : OrvelDialog(context, QStringLiteral("Move to folder"))
        , _leaveOut(std::move(leaveOut)) {
        setObjectName(QStringLiteral("fileFolderChooser"));
        setPanelWidth(420, 460);
        _status = new QLabel(QStringLiteral("Loading folders…"), this);
        _status->setObjectName(QStringLiteral("folderChooserStatus"));
        _status->setWordWrap(true);
        content()->addWidget(_status);
        _list = new QListWidget(this);
        _list->setObjectName(QStringLiteral("folderChooserList"));
        _list->setAccessibleName(QStringLiteral("Folders"));
        _list->setMinimumSize(400, 300);
        _list->setFrameShape(QFrame::NoFrame);
        _list->hide();
        content()->addWidget(_list);
        // Activation covers the keyboard and itemClicked a single mouse click. Either one chooses
        // and closes at once, so there is no confirm button.
        connect(_list, &QListWidget::itemActivated, this, &FolderChooser::choose);
        connect(_list, &QListWidget::itemClicked, this, &FolderChooser::choose);
        auto *cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("folderChooserCancel"));
        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        buttons()->addWidget(cancel);
    }

    // Swaps the status text for the list. "My files" is always added first, even when the reply
    // has no folders.
    void showFolders(const Json &reply) {
        _status->hide();
        _list->show();
        const QColor folderColor = QColor::fromRgba(theme::kAmber);
        auto *root =
            new QListWidgetItem(icons::icon(icons::kFolder, 20, folderColor), QStringLiteral("My files"), _list);
        // The invalid QVariant marks the top level; choose() turns it into a destination without a
        // folder id.
        root->setData(Qt::UserRole, QVariant());
        for (const Json &entry : JsonValues(reply).list("folders")) {
            const JsonValues values(entry);
            const int64_t id = values.number("id");
            // Skips this id alone. Folders beneath it still appear unless the caller put their ids
            // in the set too.
            if (_leaveOut.contains(id)) continue;
            // Limits the indentation whatever the reply says: a depth of 12 becomes 8, and -1
            // becomes 0.
            const int depth = int(std::clamp<int64_t>(values.number("depth"), 0, 8));
            auto *item = new QListWidgetItem(icons::icon(icons::kFolder, 20, folderColor), values.text("name"), _list);
            item->setData(Qt::UserRole, qint64(id));
            // Indented 16 + 12 per level; the list's own margin gives the 16.
            item->setData(Qt::UserRole + 1, depth);
            // Three spaces per level, so a folder at depth 2 has six spaces before its name. The
            // accessible text set next leaves them out, so that a screen reader gets the bare
            // name.
            item->setText(QString(depth * 3, QLatin1Char(' ')) + values.text("name"));
            item->setData(Qt::AccessibleTextRole, values.text("name"));
        }
        // Row 0 is "My files" and always exists, so the keyboard has a starting point.
        _list->setCurrentRow(0);
        _list->setFocus();
    }
    // Reuses the loading label, which stays visible as long as the list has not replaced it.
    void showError(const QString &text) { _status->setText(text); }

    // Empty means that nothing was chosen. A destination holding no id is a real answer, the top
    // level, so callers must tell the two apart.
    std::optional<FileDestination> answer;

private:
    void choose(QListWidgetItem *item) {
        if (!item) return;
        const QVariant id = item->data(Qt::UserRole);
        answer = FileDestination{id.isValid() ? std::optional<int64_t>(id.toLongLong()) : std::nullopt};
        accept();
    }

    QSet<int64_t> _leaveOut;
    QLabel *_status;
    QListWidget *_list;
};

// Takes QPointers because it runs apart from the chooser, which may be closed before the reply
// arrives; a late reply or error is then dropped.
QCoro::Task<> loadFolderTree(QPointer<FolderChooser> chooser, QPointer<Session> session) {
    if (!session) co_return;
    try {
        const Json reply = co_await files::folderTree(*session);
        if (chooser) chooser->showFolders(reply);
    } catch (...) {
        if (chooser) chooser->showError(api::errorText(std::current_exception()));
    }
}

// Opens the dialog and waits for its end. The signals are connected before open(), so an early
// finish is not missed. The destroyed signal covers a dialog deleted without finishing, for
// instance together with its parent; without it the await would never end.
template <typename Dialog> QCoro::Task<> finished(Dialog *dialog) {
    async::Completer<> done;
    QObject::connect(dialog, &QDialog::finished, dialog, [done]() mutable { done.complete(); });
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(); });
    dialog->open();
    co_await done.future();
}

} // namespace

namespace file_details {

QCoro::Task<bool> confirmFileAction(QWidget *context, QString title, QString message, QString confirmLabel) {
    ConfirmDialog::Options options{.title = std::move(title),
                                   .message = std::move(message),
                                   .confirmLabel = std::move(confirmLabel),
                                   .name = QStringLiteral("fileConfirmDialog")};
    const bool yes = co_await confirmAction(context, std::move(options));
    co_return yes;
}

// Completes when the dialog is gone, whether the name was saved or cancelled; the result reaches
// the caller through the save function alone. Without a context no dialog opens and save is never
// called.
QCoro::Task<> fileNameDialog(QWidget *context, std::function<QCoro::Task<>(QString name)> save, QString title,
                             NameDialogOptions options) {
    if (!context) co_return;
    QPointer<NameDialog> dialog = new NameDialog(context, std::move(title), std::move(options), std::move(save));
    // The dialog can delete itself on closing because nothing is read from it afterwards, unlike
    // the folder chooser.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await finished(dialog.data());
}

QCoro::Task<std::optional<FileDestination>> chooseFileFolder(QWidget *context, Session &session,
                                                             QSet<int64_t> leaveOut) {
    if (!context) co_return std::nullopt;
    QPointer<FolderChooser> dialog = new FolderChooser(context, std::move(leaveOut));
    // Spawned, not awaited, so the dialog opens with its loading text and can be cancelled before
    // the folders arrive.
    async::spawn(loadFolderTree(dialog, QPointer<Session>(&session)));
    co_await finished(dialog.data());
    // No delete-on-close here, since the answer is read after the dialog has finished. A null
    // pointer means it was destroyed first, which counts as cancelled.
    if (!dialog) co_return std::nullopt;
    const std::optional<FileDestination> answer = dialog->answer;
    // The answer has been copied by now, so the dialog can go.
    dialog->deleteLater();
    co_return answer;
}

} // namespace file_details

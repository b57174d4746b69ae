// What the file library screen does with an item, a selection or the new-item menu: the menus,
// the confirmations, the requests through the controller and the dialogs they open.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/files/files_client.h"
#include "core/files/files_controller.h"
#include "core/files/files_model.h"
#include "core/files/library_uploads.h"
#include "features/files/file_details_dialog.h"
#include "features/files/file_dialogs.h"
#include "features/files/file_share_dialog.h"
#include "features/files/files_screen.h"
#include "ui/buttons.h"
#include "ui/navigation.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <optional>

namespace {

QString quoted(const QString &name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// What the name dialogs run when the user confirms a name. The dialog may outlive the screen, so
// these hold only copies and the controller, checked before it is used; the dialog's lambdas call
// them instead of being coroutines themselves (a lambda's captures may be gone when it resumes).
QCoro::Task<> renameItem(QPointer<FilesController> files, LibraryItem item, QString name) {
    if (!files) co_return;
    co_await files->rename(std::move(item), std::move(name));
}

// The second attempt of FilesScreen::restore, made with the name the user entered. A failure
// passes through to the name dialog, which shows it and stays open.
QCoro::Task<> restoreItemAs(QPointer<FilesController> files, LibraryItem item, QString name) {
    if (!files) co_return;
    co_await files->restore(std::move(item), std::move(name));
}

QCoro::Task<> createFolder(QPointer<FilesController> files, std::optional<int64_t> parent, QString name) {
    if (!files) co_return;
    // Without a parent the key is still sent, with null as its value, for a folder at the top
    // level.
    Json body{{"name", json::fromQString(name)}, {"parent_id", parent ? Json(*parent) : Json(nullptr)}};
    FilesController::WriteOptions options{.body = std::move(body)};
    const QString path = QLatin1String(FilesController::kFoldersPath);
    co_await files->write(path, std::move(options));
}

// Opens the dialog without blocking and waits for one of three endings. Choosing files gives their
// paths; cancelling gives an empty list, which pickUpload takes as nothing to do.
QCoro::Task<QStringList> pickWithDialog(QWidget *parent) {
    auto *dialog = new QFileDialog(parent, QStringLiteral("Upload files"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    async::Completer<QStringList> picked;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [picked](const QStringList &files) mutable { picked.complete(files); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [picked]() mutable { picked.complete(QStringList()); });
    // Ends the wait when the dialog is destroyed together with its parent, with neither a choice
    // nor a rejection. It also fires after an ordinary close, so the code relies on the first
    // completion being the one that counts.
    QObject::connect(dialog, &QObject::destroyed, [picked]() mutable { picked.complete(QStringList()); });
    dialog->open();
    const QStringList files = co_await picked.future();
    co_return files;
}

} // namespace

// The second text of an entry is the key that action compares, so a new entry needs a branch there
// too. In the recycle bin a user who cannot manage the item gets an empty list, and showMenu then
// opens nothing.
QList<FilesScreen::MenuEntry> FilesScreen::menu(const LibraryItem &item) const {
    QList<MenuEntry> entries;
    if (_files->scope() == QLatin1String(FilesController::kRecycle)) {
        if (!item.canManage()) return entries;
        entries.append({QStringLiteral("Restore"), QStringLiteral("restore")});
        entries.append({QStringLiteral("Delete permanently"), QStringLiteral("purge")});
        return entries;
    }
    entries.append({item.isFolder() ? QStringLiteral("Open folder") : QStringLiteral("Open"), QStringLiteral("open")});
    if (!item.isFolder()) entries.append({QStringLiteral("Download"), QStringLiteral("download")});
    const bool starred = JsonValues(item.data).flag("starred");
    entries.append({starred ? QStringLiteral("Remove star") : QStringLiteral("Star"), QStringLiteral("star")});
    // Offered without the manage permission too, since the dialog shows the members to everyone
    // and hides its controls by itself.
    entries.append({QStringLiteral("Manage access"), QStringLiteral("share")});
    entries.append({QStringLiteral("Details"), QStringLiteral("details")});
    if (item.canManage()) {
        // An entry with an empty label stands for a separator in showMenu.
        entries.append({QString(), QString()});
        entries.append({QStringLiteral("Rename"), QStringLiteral("rename")});
        entries.append({QStringLiteral("Move to…"), QStringLiteral("move")});
        entries.append({QStringLiteral("Duplicate"), QStringLiteral("duplicate")});
        entries.append({QStringLiteral("Move to recycle bin"), QStringLiteral("delete")});
    }
    return entries;
}

// Opens nothing while the controller is busy, so no second action can be started from here during
// a request.
void FilesScreen::showMenu(const LibraryItem &item, const QPoint &globalPosition) {
    if (_files->busy()) return;
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("filesItemMenu"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry &entry : menu(item)) {
        if (entry.label.isEmpty()) {
            popup->addSeparator();
            continue;
        }
        QAction *chosen = popup->addAction(entry.label);
        const QString value = entry.value;
        // The item and the key are captured by value: the list returned by menu is gone by the
        // time the user chooses.
        connect(chosen, &QAction::triggered, this, [this, item, value] { guard(action(item, value)); });
    }
    if (popup->isEmpty()) {
        // This menu was never shown, so it will not close and WA_DeleteOnClose would not free it.
        delete popup;
        return;
    }
    popup->popup(globalPosition);
}

// The keys given to create are the document types it sends to the server, except "folder", which
// it handles through the name dialog.
void FilesScreen::showNewMenu() {
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("filesNewMenu"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    connect(popup->addAction(QStringLiteral("Upload files")), &QAction::triggered, this,
            [this] { guard(pickUpload()); });
    connect(popup->addAction(QStringLiteral("New folder")), &QAction::triggered, this,
            [this] { guard(create(QStringLiteral("folder"))); });
    popup->addSeparator();
    connect(popup->addAction(QStringLiteral("Word document")), &QAction::triggered, this,
            [this] { guard(create(QStringLiteral("docx"))); });
    connect(popup->addAction(QStringLiteral("Spreadsheet")), &QAction::triggered, this,
            [this] { guard(create(QStringLiteral("xlsx"))); });
    connect(popup->addAction(QStringLiteral("Presentation")), &QAction::triggered, this,
            [this] { guard(create(QStringLiteral("pptx"))); });
    // Opens at the button's lower left corner: for a button 32 pixels high, the point (0, 32) in
    // its own coordinates, turned into screen coordinates.
    popup->popup(_newItem->mapToGlobal(QPoint(0, _newItem->height())));
}

// Runs the entry chosen in the menu; an unknown key does nothing. The item is taken by value
// because the coroutine outlives the click that started it.
QCoro::Task<> FilesScreen::action(LibraryItem item, QString value) {
    QPointer self(this);
    FilesController *files = _files;
    if (value == QLatin1String("open")) {
        co_await open(item);
    } else if (value == QLatin1String("download")) {
        co_await download(item);
    } else if (value == QLatin1String("star")) {
        co_await files->star(item);
    } else if (value == QLatin1String("rename")) {
        // The dialog may run save after the screen and its controller are gone, so the lambda
        // holds a guarded pointer, not the plain one.
        QPointer<FilesController> controller = files;
        std::function<QCoro::Task<>(QString)> save = [controller, item](QString name) {
            return renameItem(controller, item, std::move(name));
        };
        file_details::NameDialogOptions options{.initial = item.name()};
        co_await file_details::fileNameDialog(this, std::move(save), QStringLiteral("Rename"), std::move(options));
    } else if (value == QLatin1String("move")) {
        // A single item goes through the same path as a selection, so the folder chooser and its
        // exclusions behave alike.
        QList<LibraryItem> items{item};
        co_await moveItems(std::move(items));
    } else if (value == QLatin1String("delete")) {
        QList<LibraryItem> items{item};
        co_await deleteItems(std::move(items));
    } else if (value == QLatin1String("duplicate")) {
        // The path ends in the item's kind and id: id 12 gives kCopyPath, the kind, a slash and
        // 12. The kind is needed because the id alone does not tell a folder from a document.
        const QString path =
            QLatin1String(FilesController::kCopyPath) + item.kind + QLatin1Char('/') + QString::number(item.id());
        FilesController::WriteOptions options;
        co_await files->write(path, std::move(options));
    } else if (value == QLatin1String("share")) {
        if (!_session) co_return;
        Session *session = _session;
        auto showing = navigation::showOrvelModalAny(
            this, [session, item] { return new FileShareDialog(*session, item); }, {.width = 580, .height = 740});
        co_await std::move(showing);
    } else if (value == QLatin1String("details")) {
        if (!_session) co_return;
        Session *session = _session;
        auto showing = navigation::showOrvelModalAny(
            this, [session, item] { return new FileDetailsDialog(*session, item); }, {.width = 680, .height = 740});
        co_await std::move(showing);
        // The list is loaded again once the details close, unless the screen was destroyed
        // meanwhile; files is a plain pointer and is used only after that check.
        if (self) co_await files->reload();
    } else if (value == QLatin1String("restore")) {
        co_await restore(item);
    } else if (value == QLatin1String("purge")) {
        co_await purge(item);
    }
}

// Tries the old name first and asks for another only when the server answers name_taken. Other
// errors are thrown on to the caller.
QCoro::Task<> FilesScreen::restore(LibraryItem item) {
    QPointer self(this);
    QPointer<FilesController> files = _files;
    std::optional<ApiException> taken;
    try {
        co_await files->restore(item);
    } catch (const ApiException &error) {
        if (error.code() != QLatin1String("name_taken")) throw;
        // Copied out of the handler because C++ does not allow co_await inside a catch block, and
        // the name dialog below has to be awaited.
        taken = error;
    }
    if (!taken || !self) co_return;
    const Json &suggested = JsonValues(taken->fields()).value("suggested_name");
    // The field starts with the server's suggestion, or with the item's own name when there is
    // none. If "Plan" is taken and "Plan (1)" is suggested, the user sees "Plan (1)" together with
    // the server's message and can confirm it directly.
    file_details::NameDialogOptions options{
        .initial = suggested.is_null() ? item.name() : JsonValues(taken->fields()).text("suggested_name"),
        .message = taken->message()};
    std::function<QCoro::Task<>(QString)> save = [files, item](QString name) {
        return restoreItemAs(files, item, std::move(name));
    };
    co_await file_details::fileNameDialog(this, std::move(save), QStringLiteral("Restore with another name"),
                                          std::move(options));
}

// Deletes an item from the recycle bin after a confirmation. The message mentions the contents
// only for a folder.
QCoro::Task<> FilesScreen::purge(LibraryItem item) {
    QPointer self(this);
    QPointer<FilesController> files = _files;
    const QString message = quoted(item.name()) + (item.isFolder() ? QStringLiteral(" and its contents") : QString()) +
                            QStringLiteral(" cannot be restored after this.");
    const bool yes = co_await file_details::confirmFileAction(this, QStringLiteral("Delete permanently?"), message,
                                                              QStringLiteral("Delete permanently"));
    // The screen and the controller are checked separately, since either may have gone while the
    // question was open.
    if (!self || !yes || !files) co_return;
    const QString path = QLatin1String(FilesController::kRecyclePath) + QLatin1Char('/') + item.kind +
                         QLatin1Char('/') + QString::number(item.id());
    // The method is set explicitly here; the other writes in these actions leave it at the default
    // of WriteOptions.
    FilesController::WriteOptions options{.method = QStringLiteral("DELETE")};
    co_await files->write(path, std::move(options));
}

// Asks once for the whole list. One item is named in the question; three items give "3 selected
// items and any folder contents will move to the recycle bin."
QCoro::Task<> FilesScreen::deleteItems(QList<LibraryItem> items) {
    if (items.isEmpty()) co_return;
    QPointer self(this);
    QPointer<FilesController> files = _files;
    QString message;
    if (items.size() == 1) {
        message = quoted(items.first().name()) +
                  (items.first().isFolder() ? QStringLiteral(" and its contents") : QString()) +
                  QStringLiteral(" will move to the recycle bin.");
    } else {
        message = QString::number(items.size()) +
                  QStringLiteral(" selected items and any folder contents will move to the recycle bin.");
    }
    const bool yes = co_await file_details::confirmFileAction(this, QStringLiteral("Move to recycle bin?"), message,
                                                              QStringLiteral("Move to bin"));
    if (!self || !yes) co_return;
    // The items go one after another, so an exception from one stops the loop: those before it
    // stay in the bin and those after it are not touched. The controller is checked before each,
    // as it may vanish during the previous wait. Closing the screen alone does not stop the loop.
    for (const LibraryItem &item : items) {
        if (!files) co_return;
        co_await files->trash(item);
    }
}

QCoro::Task<> FilesScreen::moveItems(QList<LibraryItem> items) {
    if (items.isEmpty() || !_session) co_return;
    QPointer self(this);
    QPointer<FilesController> files = _files;
    // The selected folders are left out of the chooser, so that a folder cannot be moved into
    // itself. Selecting folders 4 and 9 and document 7 gives {4, 9}; the document's id stays out
    // because the chooser reads the set as folder ids.
    QSet<int64_t> folders;
    for (const LibraryItem &item : items) {
        if (item.isFolder()) folders.insert(item.id());
    }
    const std::optional<FileDestination> destination =
        co_await file_details::chooseFileFolder(this, *_session, folders);
    // Two different absences: no destination means the chooser was cancelled, while a destination
    // without folderId means the top level and is passed on to move.
    if (!self || !destination) co_return;
    for (const LibraryItem &item : items) {
        if (!files) co_return;
        co_await files->move(item, destination->folderId);
    }
}

// A folder is entered within the screen, a document goes to openDocument.
QCoro::Task<> FilesScreen::open(LibraryItem item) {
    if (item.isFolder()) {
        // Stays in the "all" scope when the folder was opened from there; from any other scope the
        // folder opens under "mine".
        const bool all = _files->scope() == QLatin1String(FilesController::kAll);
        navigate(all ? QLatin1String(FilesController::kAll) : QLatin1String(FilesController::kMine), item.id());
        co_return;
    }
    co_await openDocument(item.data);
}

// Adds the fields the viewer expects to a copy of the record. The document goes to _openDocument
// when one is set and is downloaded otherwise.
QCoro::Task<> FilesScreen::openDocument(Json record) {
    if (!_session) co_return;
    Json copy = api::object(record);
    const QString kind = JsonValues(record).text("preview_kind");
    copy["library_document"] = true;
    copy["viewer_kind"] = json::fromQString(kind);
    // True only for the preview kind "office"; any other kind, or an empty one, gives false.
    copy["can_open_in_editor"] = kind == QLatin1String("office");
    if (_openDocument) {
        co_await _openDocument(*_session, std::move(copy));
        co_return;
    }
    // With the opener cleared, the desktop's own handler opens the document.
    LibraryItem document{QLatin1String(LibraryItem::kFiles), copy};
    co_await download(std::move(document));
}

// Asks for the address of the document and hands it to _openUrl. If the screen or the session ends
// during the request, it stops without an error.
QCoro::Task<> FilesScreen::download(LibraryItem item) {
    if (!_session) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    const std::optional<QUrl> address = co_await files::downloadAddress(*session, item.id());
    if (!self || !session) co_return;
    // The address is tested first, so it is dereferenced only when present. A missing address and
    // a refused opening give the same message.
    if (!address || !_openUrl(*address)) throw FormatException(QStringLiteral("The download could not be opened."));
}

// The folder is read before any wait, so the new item lands where the user started even if they
// navigate on while a dialog or request is pending.
QCoro::Task<> FilesScreen::create(QString type) {
    QPointer self(this);
    QPointer<FilesController> files = _files;
    const std::optional<int64_t> folder = _files->folderId();
    if (!_files->canCreate()) co_return;
    if (type == QLatin1String("folder")) {
        std::function<QCoro::Task<>(QString)> save = [files, folder](QString name) {
            return createFolder(files, folder, std::move(name));
        };
        file_details::NameDialogOptions options;
        co_await file_details::fileNameDialog(this, std::move(save), QStringLiteral("New folder"), std::move(options));
        co_return;
    }
    Json body{{"type", json::fromQString(type)}, {"folder_id", folder ? Json(*folder) : Json(nullptr)}};
    FilesController::WriteOptions options{.body = std::move(body)};
    const QString path = QLatin1String(FilesController::kBlankPath);
    // A document is created without asking for a name and opened straight from the reply. If the
    // screen has gone by then, the document exists but is not opened.
    const Json reply = co_await files->write(path, std::move(options));
    if (!self) co_return;
    co_await openDocument(JsonValues(reply).obj("document"));
}

// Folder and label are taken before the file dialog opens, so both describe the place where the
// upload was started.
QCoro::Task<> FilesScreen::pickUpload() {
    QPointer self(this);
    const std::optional<int64_t> folder = _files->folderId();
    const QString destination = destinationLabel();
    if (!_files->canCreate()) co_return;
    // _pickFiles, when set, replaces the system dialog; it must likewise answer an empty list for
    // a cancelled choice.
    const PickFiles pick = _pickFiles ? _pickFiles : PickFiles(pickWithDialog);
    const QStringList paths = co_await pick(this);
    if (!self || paths.isEmpty() || !_uploads) co_return;
    QList<NamedFile> files;
    // Only the last part of the path becomes the name: "docs/plan.txt" is uploaded as "plan.txt".
    for (const QString &path : paths)
        files.append(NamedFile(path, QFileInfo(path).fileName()));
    co_await _uploads->add(std::move(files), folder, destination);
}

#pragma once
// The small dialogs of the file library: the yes-or-no confirmation before destructive actions,
// the name dialog (rename, new folder, restore under another name) and the folder chooser of
// "Move to…". Each is awaited; a cancelled dialog answers nothing.
//
//     if (co_await file_details::confirmFileAction(this, title, message, QStringLiteral("Delete"))) ...
//     std::function<QCoro::Task<>(QString)> save = [files, item](QString name) { return rename(files, item, name); };
//     NameDialogOptions options{.initial = item.name()};
//     co_await file_details::fileNameDialog(this, std::move(save), QStringLiteral("Rename"), std::move(options));
//     QSet<int64_t> leaveOut{4, 9};
//     const auto destination = co_await file_details::chooseFileFolder(this, session, std::move(leaveOut));

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;
class Session;

// The folder the chooser answers: none for the top level of "My files".
struct FileDestination {
    std::optional<int64_t> folderId;
};

namespace file_details {

// True only when the confirm button was pressed.
QCoro::Task<bool> confirmFileAction(QWidget *context, QString title, QString message, QString confirmLabel);

struct NameDialogOptions {
    QString initial = {};
    std::optional<QString> message = std::nullopt;
};
// Asks for a name and runs save with the trimmed name; the dialog closes when save succeeds and
// shows its failure otherwise, so nothing reaches the caller. Completes when the dialog closes.
QCoro::Task<> fileNameDialog(QWidget *context, std::function<QCoro::Task<>(QString name)> save, QString title,
                             NameDialogOptions options);

// "Move to folder": "My files", then the workspace's folder tree without the folders left out.
QCoro::Task<std::optional<FileDestination>> chooseFileFolder(QWidget *context, Session &session,
                                                             QSet<int64_t> leaveOut);

} // namespace file_details

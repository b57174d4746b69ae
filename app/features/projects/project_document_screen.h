#pragma once
// One project document, read and edited: a title, a rich-text body with a small toolbar and a "/"
// palette of blocks, links, images and files, and a save button that shows where the edits are.
// Saving, the device copy and conflict detection are the draft's (ProjectDocumentDraft); the screen
// feeds it every edit and shows its state.
//
// The document opens in the application's modal through project_documents::openProjectDocument.
// Its close is held while something would be lost: it saves first, and when the save is not
// confirmed it asks to keep the edits on this device ("Keep and close"); it refuses only while
// the edits are neither confirmed by the workspace nor stored on the device.
//
// Inserting files: every chosen file's size is checked against the account's upload limit before
// any is read, and files are read off the user-interface thread. While they are sent the draft's
// autosave is held and the body is read-only. A picture goes in with the workspace's address
// resolved to an absolute one, so the editor can show it (a relative address would only show as
// retained content).
//
// Leaving the foreground (the application inactive) saves at once.

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "core/projects/project_document_controller.h"
#include "features/projects/project_document_palette.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class IconButton;
class OrvelButton;
class OrvelInput;
class OrvelUploadProgress;
class ProjectDocumentDraft;
class QLabel;
class QProgressBar;
class QScrollArea;
class RichTextEditor;
class Session;

class ProjectDocumentScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kRecovered = "Recovered your changes from this device.";
    static constexpr auto kRetrySave = "Retry save";
    static constexpr auto kInvalidAddress = "Enter a valid web address.";
    static constexpr auto kNoFileLink = "The workspace did not return an available file link.";
    static constexpr auto kNotStored = "Your edits could not be stored. Keep this document open and retry saving.";

    // What the image and file commands ask the user for; the platform's file dialog unless a test
    // puts its own.
    using FilePicker = std::function<QStringList(QWidget *parent, bool imageOnly)>;
    static void setFilePickerForTesting(FilePicker picker);

    ProjectDocumentScreen(Session &session, int64_t projectId, int64_t documentId, QWidget *parent = nullptr);
    ~ProjectDocumentScreen() override;

    ProjectDocumentDraft &draft() const { return *_draft; }
    bool loading() const { return _loading; }
    bool firstLoad() const { return _firstLoad; }
    bool uploading() const { return _uploading; }
    const std::optional<FileUploadProgress> &upload() const { return _upload; }
    // The draft is editable and no upload runs.
    bool editable() const;
    bool paletteOpen() const;
    // The palette's commands for the query typed after "/".
    std::vector<project_document_palette::Command> commands() const;
    int selectedCommand() const { return _selected; }
    int slashStart() const { return _slashStart; }
    int slashEnd() const { return _slashEnd; }
    // The text of the message line ("" when hidden).
    QString message() const;
    // Closing now loses nothing (or the user chose to keep the edits on the device).
    bool closeAllowed() const;

    RichTextEditor *editor() const { return _editor; }
    OrvelInput *titleInput() const { return _title; }
    OrvelButton *saveButton() const { return _save; }
    OrvelButton *reviewButton() const { return _review; }
    QScrollArea *toolbar() const { return _toolbar; }
    // A toolbar button by its tooltip ("Bold", "Insert block", ...).
    IconButton *tool(const QString &tooltip) const;
    ProjectDocumentPalette *palette() const { return _palette; }
    QWidget *editorArea() const { return _area; }
    OrvelUploadProgress *uploadCard() const { return _uploadCard; }
    QProgressBar *progressLine() const { return _progress; }

    // (Re)loads the document; with discard the device copy is removed first and the workspace copy shown.
    QCoro::Task<> load(bool discard = false);
    QCoro::Task<> runCommand(QString id);
    void dismissCommands();
    // The toolbar's "Insert block": opens or closes the palette with every command.
    void togglePalette();
    QCoro::Task<> insertLink();
    QCoro::Task<> insertFile(bool imageOnly = false);
    QCoro::Task<> reviewConflict();
    // The close or back action: closes at once when nothing would be lost, else saves and asks.
    QCoro::Task<> closeDocument();

Q_SIGNALS:
    // The screen let itself close (it pops its navigator, when it has one).
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildToolbar();
    void refresh();
    void titleChanged();
    void bodyChanged();
    void selectionChanged();
    void handOver();
    // Hands the title and body to the draft (while uploading too, when handOver does not).
    void handBodyOver();
    void detectSlash();
    bool key(QKeyEvent *event);
    void schedulePlacement();
    void placePalette();
    void guardClose();
    void finishClose();
    void toggleInline(const char *name);
    void setBlock(const QString &id);
    void insertDivider();
    QCoro::Task<> insertFiles(QStringList paths);
    // The caret's base offset held within the document (its last position excluded).
    int heldOffset() const;

    Session &_session;
    int64_t _projectId;
    int64_t _documentId;
    ProjectDocumentController _document;
    ProjectDocumentDraft *_draft;

    std::optional<FileUploadProgress> _upload;
    bool _firstLoad = true;
    bool _uploading = false;
    bool _closeAllowed = false;
    bool _closing = false;
    bool _loading = false;
    // The loaded document is going into the editor (read-only until it is all in).
    bool _filling = false;
    std::exception_ptr _loadError;
    int _slashStart = -1;
    int _slashEnd = -1;
    int _selected = 0;
    QString _query;
    QString _dismissed;
    bool _paletteForced = false;
    bool _placementScheduled = false;
    bool _guarded = false;
    bool _focused = false;

    OrvelButton *_save;
    QProgressBar *_progress;
    OrvelUploadProgress *_uploadCard;
    QLabel *_message;
    OrvelButton *_review;
    OrvelInput *_title;
    QScrollArea *_toolbar;
    std::vector<IconButton *> _tools;
    QWidget *_area;
    RichTextEditor *_editor;
    ProjectDocumentPalette *_palette;
};

namespace project_documents {

// The size of the sheet a document opens in on the desktop (before the window's limits).
inline constexpr int kSheetWidth = 1000;
inline constexpr int kSheetHeight = 850;

// Shows the document in the application's modal, kSheetWidth by kSheetHeight; completes when it
// closes.
QCoro::Task<> openProjectDocument(QWidget *context, Session &session, int64_t projectId, int64_t documentId);

} // namespace project_documents

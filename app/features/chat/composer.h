#pragma once
// The chat composer: the input area at the foot of a chat pane for one conversation's main
// timeline or one thread. It edits the conversation's persisted draft, so what is typed survives
// closing the pane and restarting; Enter sends (Shift+Enter breaks the line), Arrow Up in an empty
// input edits the user's last message, "@" offers the members to mention. Around the input: the
// uploads and attachments of the next message, a formatting bar, and the tools (attach, emoji,
// dictation, must-read, scheduling, polls, stickers, voice notes).
//
//     auto *composer = new Composer(session, {.conversationId = 103, .members = members});
//     connect(composer, &Composer::latest, pane, &ChatPane::latestMessages);
//     composer->setEditing(message);        // the pane's "edit" action
//
// The server and the stores are reached through its ComposerController.

#include "core/base/composer_editing.h"
#include "core/base/json.h"
#include "core/files/named_file.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>

class ChatDraft;
class ComposerController;
class IconButton;
class MentionField;
class Notice;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class Session;
class UploadQueue;
class UploadStrip;

class Composer : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int64_t conversationId = 0;
        // The thread root; none in the main timeline.
        std::optional<int64_t> parentId = std::nullopt;
        // The conversation's members: "user_id", "name", "avatar_url".
        Json members = Json::array();
        bool canPost = true;
        // Offer "@everyone" (not in direct conversations).
        bool allowEveryone = true;
    };

    // How long the send button must be held to schedule instead.
    static constexpr int kLongPressMs = 600;
    // The input grows with its text up to this many lines, then scrolls.
    static constexpr int kEditorMaxLines = 5;

    Composer(Session &session, Options options, QWidget *parent = nullptr);
    ~Composer() override;

    // What the pane sets on every update.
    void setMembers(Json members);
    void setCanPost(bool canPost);
    void setQuotedId(std::optional<int64_t> quotedId);
    // Edit mode for the message, or back to composing (the unsent text comes back).
    void setEditing(std::optional<Json> message);
    const std::optional<Json> &editing() const { return _editing; }
    bool isEditing() const { return _editing.has_value(); }

    // The tools offered now, as action ids, in menu order.
    QStringList toolIds() const;
    // The label of a tool's action id.
    static QString toolLabel(const QString &actionId);

    // The actions of the tools and the keyboard.
    void send();
    void saveEdit();
    void cancelEdit();
    // Edits the user's last message of this view, when there is one; true when it did.
    bool editLastMessage();
    void composerAction(const QString &actionId);
    void format(const QString &marker, bool block = false);
    void mention();
    void paste();
    void attach();
    void schedule();
    // Queues files for upload with the next message; a refusal becomes the notice.
    QCoro::Task<> stage(QList<NamedFile> files);

    // The parts, for the pane's focus and for tests.
    ComposerController &controller() const { return *_controller; }
    ChatDraft *draft() const;
    MentionField *field() const { return _field; }
    QWidget *editor() const;
    IconButton *sendButton() const { return _send; }
    QToolButton *toolsButton() const { return _tools; }
    QMenu *toolsMenu() const { return _toolsMenu; }
    QToolButton *mentionButton() const { return _mention; }
    QToolButton *stickerButton() const { return _sticker; }
    IconButton *voiceButton() const { return _voice; }
    QList<IconButton *> formattingButtons() const { return _formatting; }
    Notice *notice() const { return _notice; }
    UploadStrip *uploadStrip() const { return _strip; }
    QWidget *editBanner() const { return _editBanner; }
    QWidget *urgentChip() const { return _urgentChip; }
    QCheckBox *broadcastBox() const { return _broadcast; }
    QLabel *readOnlyLine() const { return _readOnly; }

Q_SIGNALS:
    // A poll, a sticker or a scheduled message was created: the pane reloads.
    void sent();
    // A message was queued: the pane goes back to its latest messages.
    void latest();
    // Edit mode was left by the user.
    void cancelEditRequested();
    // Edit mode began (the pane's "edit", Arrow Up) or ended.
    void editingChanged();
    // The edited message after a successful save.
    void edited(const Json &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void build();
    void rebuild();
    // The input's height for its text: one line to kEditorMaxLines.
    void fitEditor();
    void textChanged(const QString &text);
    void draftChanged();
    void chooseMention(const Json &person);
    void startEdit(const Json &message);
    void endEdit();
    bool handleKey(QKeyEvent *event);
    void fillToolsMenu();
    Json mentionPeople() const;
    Json mentionCandidates() const;
    Json chosenPeople() const;
    bool pendingUploads() const;
    bool canSend() const;
    void setInputValue(const composer_editing::EditingValue &value);
    // In edit mode the input stops at the longest message that can be saved: true when it put the
    // text back within it.
    bool capEditedText();
    QCoro::Task<> runSend();
    QCoro::Task<> runSaveEdit();
    QCoro::Task<> runSchedule();
    QCoro::Task<> runPaste();
    QCoro::Task<> runAttach();
    QCoro::Task<> runDrop(QList<NamedFile> files);
    QCoro::Task<> runEmoji();
    QCoro::Task<> runPoll();
    QCoro::Task<> runSticker();
    QCoro::Task<> runVoice(bool dictation);
    QCoro::Task<> queueVoiceNote(NamedFile clip, int64_t durationMs);

    Session *_session;
    Options _options;
    ComposerController *_controller;
    QPointer<UploadQueue> _uploads;
    std::optional<Json> _editing;
    std::optional<composer_editing::EditingValue> _savedValue;
    // The edited text as last accepted (edit mode only).
    std::optional<composer_editing::EditingValue> _editValue;
    std::set<int64_t> _editPicked;
    Json _editPeople = Json::array();
    bool _longPressed = false;
    std::optional<bool> _inputEnabled;

    QWidget *_editBanner = nullptr;
    QLabel *_editHint = nullptr;
    IconButton *_cancelEdit = nullptr;
    Notice *_notice = nullptr;
    QWidget *_urgentChip = nullptr;
    QCheckBox *_broadcast = nullptr;
    QLabel *_readOnly = nullptr;
    QFrame *_box = nullptr;
    UploadStrip *_strip = nullptr;
    QWidget *_formattingBar = nullptr;
    QList<IconButton *> _formatting;
    MentionField *_field = nullptr;
    QToolButton *_tools = nullptr;
    QMenu *_toolsMenu = nullptr;
    QToolButton *_mention = nullptr;
    QToolButton *_sticker = nullptr;
    IconButton *_voice = nullptr;
    IconButton *_send = nullptr;
    QTimer *_longPress = nullptr;
};

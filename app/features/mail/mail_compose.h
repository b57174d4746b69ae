#pragma once
// The mail composer: one message (new, reply, reply to all, forward, or a draft continued) in one
// view. It fills a MailComposition when it opens (the server's prefill of a reply or forward, or
// the offline reply built from the saved message), writes every edit back to it at once as the
// device draft, and offers send, save, schedule, publish and close.
//
//     auto *composer = new MailCompose(session, {.mailboxes = rail["mailboxes"], .mode = "reply",
//                                                .parentId = 42, .onClose = closed});
//
// Autosave has no timer: every change of a field or an editor builds the draft map and hands it
// on only when its JSON text differs from the last one handed on. The composer closes through
// onClose with "sent:<outbox id>", "outbox" or none; without onClose it pops its navigator page.
//
// A composer removed while it sends or uploads does not cut that short: its composition lives on
// until the send or the upload has ended and recorded its outcome in the device draft.

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"
#include "core/files/named_file.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

class IconButton;
class MailComposition;
class MailContactSuggestions;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class OrvelUploadProgress;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RichTextEditor;
class Session;

namespace async {
class Debouncer;
}

class MailCompose : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Json mailboxes = Json::array();
        Json initial = Json::object();
        QString mode = QStringLiteral("new");
        std::optional<int64_t> parentId = std::nullopt;
        std::optional<int64_t> mailboxId = std::nullopt;
        std::function<void(std::optional<QString>)> onClose = {};
        std::function<void()> onMinimize = {};
        std::function<void()> onExpand = {};
        std::function<void(QString)> onTitle = {};
        std::function<void(int64_t)> onServerDraft = {};
        bool active = true;
        QString localId = {};
    };
    enum class Field { To, Cc, Bcc };

    MailCompose(Session &session, Options options, QWidget *parent = nullptr);
    ~MailCompose() override;

    // Whether this composer is the one on display (files are taken from paste and drop only then).
    void setActive(bool active);
    bool active() const { return _options.active; }

    MailComposition &model() const { return *_model; }
    bool loading() const { return _loading; }
    bool ready() const { return _ready; }
    bool attaching() const { return _attaching; }
    bool locked() const;
    bool sendAllowed() const;
    Json sender() const;
    const std::optional<QDateTime> &scheduledAt() const { return _scheduledAt; }
    bool quoteEditing() const { return _quoteEditing; }
    bool quoteShown() const { return _showQuote; }
    const QString &quoteHtml() const { return _quoteHtml; }
    const QString &quoteText() const { return _quoteText; }
    QString title() const;

    // The actions, as the composer's controls run them.
    QCoro::Task<> send();
    QCoro::Task<> close(std::optional<QString> result = std::nullopt);
    QCoro::Task<> confirmAnotherSend();
    QCoro::Task<> saveDraft();
    QCoro::Task<> publish();
    QCoro::Task<> schedule();
    void setScheduledAt(std::optional<QDateTime> at);
    QCoro::Task<> attachFiles(QList<NamedFile> files);
    // The editors' paste hook: true when the clipboard's files were taken.
    bool pasteAttachments();
    QCoro::Task<> editQuote();
    void toggleQuote();
    // Toggles an inline or block attribute on the active editor's selection.
    void format(const std::string &name, const Json &value);
    // Applies the link to the active editor's selection when the address may be a link.
    bool applyLink(const QString &address);
    void selectContact(const Json &contact);
    // The autosave pass. While the user types in the body (Later), the delta and the plain body are
    // written at once and the body's e-mail HTML follows from a worker; every other pass (Now) makes
    // the HTML at once, so a send, a save or a close never carries an older one.
    enum class Html { Now, Later };
    void saveLocal(Html html = Html::Now);

    // The parts, for screens and tests.
    OrvelInput *toField() const { return _to; }
    OrvelInput *ccField() const { return _cc; }
    OrvelInput *bccField() const { return _bcc; }
    OrvelInput *subjectField() const { return _subject; }
    OrvelSelect *fromSelect() const { return _from; }
    RichTextEditor *editor() const { return _editor; }
    RichTextEditor *quotedEditor() const { return _quotedEditor; }
    MailContactSuggestions *suggestionList() const { return _suggestionList; }
    Json suggestions() const { return _suggestions; }
    OrvelButton *sendButton() const { return _send; }
    OrvelButton *saveButton() const { return _save; }
    OrvelButton *draftOptionsButton() const { return _options_button; }
    Notice *notice() const { return _notice; }
    OrvelButton *checkOutboxButton() const { return _checkOutbox; }
    OrvelButton *allowSendButton() const { return _allowSend; }
    QLabel *statusLabel() const { return _status; }
    QLabel *titleLabel() const { return _titleLabel; }
    QLabel *scheduleLabel() const { return _scheduleText; }
    OrvelButton *quoteToggle() const { return _quoteToggle; }
    OrvelButton *editQuoteButton() const { return _editQuote; }
    OrvelUploadProgress *uploadStrip() const { return _uploadCard; }
    const std::optional<FileUploadProgress> &upload() const { return _upload; }
    QWidget *chips() const { return _chips; }
    QWidget *dropOverlay() const { return _dropOverlay; }
    IconButton *toolButton(const QString &tooltip) const;

    // The pure rules of the link dialog: the address the answer may link to, or none.
    static std::optional<QString> linkAddress(const QString &answer);
    // The To, Cc or Bcc text with its last piece replaced by the address, ending ", ".
    static QString withContact(const QString &text, const QString &address);
    // The piece of a recipient text that suggestions look for (after the last comma or semicolon).
    static QString suggestionQuery(const QString &text);

Q_SIGNALS:
    // The composer redrew from its state (tests wait for it).
    void refreshed();

protected:
    // Arrow keys and Enter in a recipient field move over and pick the contact suggestions; a click
    // on the form where nothing takes it focuses the body.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTitleBar();
    QWidget *buildForm();
    QWidget *buildQuoteArea();
    QWidget *buildToolbar();
    QWidget *buildBottomBar();
    QWidget *lineRow(const QString &label, OrvelInput *input, QWidget *trailing = nullptr);
    RichTextEditor *makeEditor(const QString &placeholder);
    QCoro::Task<> load();
    void refresh();
    void refreshChips();
    void refreshToolbar();
    void suggest(Field field, const QString &text);
    QCoro::Task<> lookUp(Field field, QString query, uint64_t generation);
    void recipientFocusChanged();
    void dropSuggestions();
    OrvelInput *fieldOf(Field field) const;
    RichTextEditor *activeEditor() const;
    void saveQuote();
    void finish(std::optional<QString> result);
    QCoro::Task<> link();
    void attach();
    void showDraftOptions();
    bool takesFiles() const;
    void setEditorsReadOnly(bool readOnly);
    void showDropOverlay(bool shown);
    QCoro::Task<> convertBody();

    QPointer<Session> _session;
    Options _options;
    MailComposition *_model;

    // Fields and editors.
    QLabel *_titleLabel = nullptr;
    IconButton *_closeButton = nullptr;
    QStackedWidget *_stack = nullptr;
    QScrollArea *_scroll = nullptr;
    OrvelSelect *_from = nullptr;
    OrvelInput *_to = nullptr;
    OrvelInput *_cc = nullptr;
    OrvelInput *_bcc = nullptr;
    OrvelInput *_subject = nullptr;
    QWidget *_ccRow = nullptr;
    QWidget *_bccRow = nullptr;
    OrvelButton *_copiesButton = nullptr;
    MailContactSuggestions *_suggestionList = nullptr;
    QWidget *_formArea = nullptr;
    QWidget *_chips = nullptr;
    RichTextEditor *_editor = nullptr;
    RichTextEditor *_quotedEditor = nullptr;
    QLabel *_signature = nullptr;
    QWidget *_quoteArea = nullptr;
    OrvelButton *_quoteToggle = nullptr;
    OrvelButton *_editQuote = nullptr;
    QPlainTextEdit *_quotePlain = nullptr;
    OrvelUploadProgress *_uploadCard = nullptr;
    QWidget *_noticeStrip = nullptr;
    Notice *_notice = nullptr;
    OrvelButton *_checkOutbox = nullptr;
    OrvelButton *_allowSend = nullptr;
    QWidget *_scheduleRow = nullptr;
    QLabel *_scheduleText = nullptr;
    OrvelButton *_clearSchedule = nullptr;
    QList<IconButton *> _tools;
    IconButton *_attachButton = nullptr;
    QLabel *_status = nullptr;
    OrvelButton *_save = nullptr;
    OrvelButton *_options_button = nullptr;
    OrvelButton *_send = nullptr;
    QWidget *_dropOverlay = nullptr;

    // State.
    bool _loading = true;
    bool _ready = false;
    bool _attaching = false;
    bool _dragging = false;
    bool _showCopies = false;
    bool _showQuote = false;
    bool _quoteEditing = false;
    bool _quoteFocusedLast = false;
    QString _quoteHtml;
    QString _quoteText;
    Json _quoteImageMarkers = Json::object();
    std::string _quoteSnapshot;
    // What autosave last handed to the composition, part by part.
    struct SavedParts {
        QString to, cc, bcc, subject;
        std::string body;
        QString quoteHtml, quoteText;
        std::string markers;
        std::string quoteDelta;
        QString scheduled;
    };
    std::optional<SavedParts> _lastSaved;
    std::optional<FileUploadProgress> _upload;
    std::optional<QDateTime> _scheduledAt;
    Json _suggestions = Json::array();
    std::optional<Field> _suggestField;
    async::Debouncer *_suggestTimer = nullptr;
    QString _suggestQuery;
    uint64_t _suggestGeneration = 0;
    // The chips shown: each attachment's name and size, and whether it could be removed.
    QString _shownChips;
    // The body's HTML, made on a worker while typing: every change of the body counts one up, and
    // a result is written only when nothing changed meanwhile.
    uint64_t _bodyRevision = 0;
    bool _htmlStale = false;
    bool _converting = false;
    // The quote's UTF-8 forms, made again only after the quote changed.
    struct Utf8Text {
        QString source;
        std::shared_ptr<const std::string> utf8 = std::make_shared<const std::string>();
        const std::shared_ptr<const std::string> &of(const QString &text);
    };
    Utf8Text _quoteHtmlUtf8;
    Utf8Text _quoteTextUtf8;
};

namespace mail_compose {

// Shows a composer on its own: in the desktop layout a dialog of 800 px by the window's height less
// 80, otherwise a full page; completes with the composer's result.
QCoro::Task<std::optional<QString>> openMailComposer(QWidget *context, Session &session, MailCompose::Options options);

} // namespace mail_compose

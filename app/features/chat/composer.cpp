/*
 * Runs the message input of a conversation or thread: the field, its formatting bar, tools menu,
 * attachment strip and send button, and the editing of a message already sent. Typed text goes
 * through textChanged() into the shared draft, or in edit mode into a separate edit value, so the
 * draft survives an edit. Sending, saving and transcribing are left to the controller, files to
 * the upload queue, and rebuild() derives the look of the widgets from their state after each
 * change. The dialogs and network calls run as coroutines that hold a guarded pointer to the
 * composer, because it can be destroyed while they wait.
 */
#include "features/chat/composer.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/base/text_rules.h"
#include "core/chat/composer_controller.h"
#include "core/chat/drafts.h"
#include "core/files/upload_queue.h"
#include "core/store/storage.h"
#include "features/chat/attachment_clipboard.h"
#include "features/chat/attachment_drop.h"
#include "ui/confirm_dialog.h"
#include "features/chat/poll_dialog.h"
#include "features/chat/schedule_dialog.h"
#include "features/chat/sticker_picker.h"
#include "features/chat/upload_strip.h"
#include "features/chat/voice_recorder.h"
#include "ui/buttons.h"
#include "ui/emoji_picker.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/mention_field.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

// The marker doubles as the action id given to composerAction(): "quote" has a branch of its own
// there, while the other markers fall through to format() and are used literally.
struct FormattingEntry {
    char32_t glyph;
    const char *tooltip;
    const char *marker;
};

// The bar's entries, in order: the marker goes around the selection.
const FormattingEntry kFormattingEntries[] = {
    {icons::kBold, "Bold · ⌘/Ctrl B", "**"},
    {icons::kItalic, "Italic · ⌘/Ctrl I", "_"},
    {icons::kStrikethrough, "Strikethrough", "~~"},
    {icons::kCode, "Inline code", "`"},
    {icons::kCodeBlock, "Code block", composer_editing::kCodeBlockMarker},
    {icons::kTextQuote, "Quote", "quote"},
};

// The text behind the "quote" action, applied with the block flag of format() instead of as a pair
// of marks around the selection.
constexpr auto kQuoteMarker = "> ";
// Picked people have ids above this one, so the test id > kEveryoneId keeps the "everyone" entry
// out of the picked ids.
constexpr int kEveryoneId = 0;

// These buttons show an icon and no text, so the tooltip and the name read by assistive tools are
// set together and cannot drift apart.
void nameComposerButton(QAbstractButton *button, const QString &name) {
    button->setToolTip(name);
    button->setAccessibleName(name);
}

// Clicking these keeps the focus in the input.
void keepInputFocus(QWidget *widget) { widget->setFocusPolicy(Qt::NoFocus); }

// Read from the account's settings at "transcription.available"; it decides whether toolIds()
// lists dictation.
bool transcriptionAvailable(const Session &session) {
    const Json &settings = JsonValues(session.me()).value("settings");
    return JsonValues(JsonValues(settings).obj("transcription")).flag("available");
}

// On the desktop the side grows with the text: a 13 px text with line height 1.5 plus 14 px of
// padding, at least 36. Scale 1 gives 33.5, cut to 33 and raised to 36; scale 1.5 gives 43.25, so
// 43.
int composerButtonSize(const QWidget *context) {
    if (!theme::desktopLayout(context)) return 48;
    return std::max(36, int(13 * theme::textScale(context) * 1.5 + 14));
}

} // namespace

// The order matters: build() needs the upload queue for its strip, the draft's text needs the
// field that build() creates, and the first rebuild() reads all of them.
Composer::Composer(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _options(std::move(options)) {
    // A parent id below 1 means no thread. Clearing it here lets the rest of the class test just
    // whether a parent id is present.
    if (_options.parentId && *_options.parentId < 1) _options.parentId.reset();
    _controller = new ComposerController(session, _options.conversationId, _options.parentId, this);
    _controller->setCanPost(_options.canPost);
    _uploads = &UploadQueue::of(session);
    setAcceptDrops(true);
    build();

    // The stored text is put in with the cursor at its end, before the draft's changes are
    // listened to.
    if (ChatDraft *draft = _controller->draft()) {
        setInputValue(composer_editing::EditingValue::at(draft->text(), int(draft->text().size())));
        connect(draft, &Notifier::changed, this, &Composer::draftChanged);
    }
    connect(_controller, &ComposerController::changed, this, &Composer::rebuild);
    connect(_controller, &ComposerController::queued, this, &Composer::latest);
    connect(_controller, &ComposerController::sent, this, &Composer::sent);
    // A finished or removed upload can unblock sending, so the queue's changes refresh the send
    // button as well as the strip.
    connect(_uploads, &Notifier::changed, this, &Composer::rebuild);
    rebuild();
    setFocusProxy(editor());
}

Composer::~Composer() = default;

ChatDraft *Composer::draft() const { return _controller->draft(); }

QWidget *Composer::editor() const { return _field->editor(); }

// Creates the widgets once, from top to bottom. Which of them show, and which are enabled, is left
// to rebuild(), so a new widget that depends on state needs a line there too.
void Composer::build() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);

    // Edit banner.
    _editBanner = new QWidget(this);
    auto *banner = new QHBoxLayout(_editBanner);
    banner->setContentsMargins(4, 0, 0, 0);
    auto *editIcon = new IconView(icons::kEdit, 16, std::nullopt, _editBanner);
    theme::follow(editIcon, [editIcon] { editIcon->setColor(theme::of(editIcon).color(theme::of(editIcon).colors.primary)); });
    banner->addWidget(editIcon);
    auto *editing = new QLabel(QStringLiteral("Editing message"), _editBanner);
    // The brand colour is too faint for small text on the light page; the banner's edit icon
    // carries the accent and its text is in the text colour, semibold.
    theme::styleLabel(editing, [](const theme::Theme &look) {
        return look.text.bodyMedium.withWeight(600).withColor(look.color(look.colors.onSurface));
    });
    banner->addWidget(editing);
    _editHint = new QLabel(QStringLiteral("Enter to save · Esc to cancel"), _editBanner);
    _editHint->setEnabled(false);
    banner->addWidget(_editHint);
    banner->addStretch(1);
    _cancelEdit = new IconButton(icons::kClose, QStringLiteral("Cancel editing"), _editBanner);
    keepInputFocus(_cancelEdit);
    connect(_cancelEdit, &QAbstractButton::clicked, this, &Composer::cancelEdit);
    banner->addWidget(_cancelEdit);
    column->addWidget(_editBanner);

    _notice = new Notice(QString(), {}, QMargins(), this);
    column->addWidget(_notice);

    // Must-read chip.
    _urgentChip = new QWidget(this);
    _urgentChip->setObjectName(QStringLiteral("composerUrgentChip"));
    auto *chip = new QHBoxLayout(_urgentChip);
    chip->setContentsMargins(4, 0, 0, 0);
    chip->addWidget(new IconView(icons::kUrgent, 16, std::nullopt, _urgentChip));
    chip->addWidget(new QLabel(QStringLiteral("Must read · acknowledgement required"), _urgentChip));
    auto *clearUrgent = new IconButton(icons::kClose, QStringLiteral("Remove must read"), _urgentChip);
    // Writes to the draft alone; the chip disappears when the draft's change comes back through
    // draftChanged() and rebuild().
    connect(clearUrgent, &QAbstractButton::clicked, this, [this] {
        if (ChatDraft *draft = this->draft()) draft->setUrgent(false);
    });
    chip->addWidget(clearUrgent);
    chip->addStretch(1);
    column->addWidget(_urgentChip);

    _broadcast = new QCheckBox(QStringLiteral("Also send to conversation"), this);
    connect(_broadcast, &QCheckBox::toggled, this, [this](bool on) {
        ChatDraft *draft = this->draft();
        if (draft && draft->broadcast() != on) draft->setBroadcast(on);
    });
    column->addWidget(_broadcast);

    _readOnly = new QLabel(QStringLiteral("This conversation is read-only."), this);
    _readOnly->setEnabled(false);
    column->addWidget(_readOnly);

    // The composer box.
    _box = new QFrame(this);
    _box->setObjectName(theme::desktopLayout(this) ? QStringLiteral("desktop-composer") : QStringLiteral("mobile-composer"));
    _box->setFrameShape(QFrame::StyledPanel);
    auto *inside = new QVBoxLayout(_box);
    inside->setContentsMargins(6, 4, 6, 6);
    inside->setSpacing(4);

    _strip = new UploadStrip(*_uploads, _options.conversationId, _options.parentId, _box);
    inside->addWidget(_strip);

    _formattingBar = new QWidget(_box);
    _formattingBar->setObjectName(QStringLiteral("composer-formatting-toolbar"));
    auto *bar = new QHBoxLayout(_formattingBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    // The marker is copied into each button's handler, so the click does not depend on the loop
    // variable.
    for (const FormattingEntry &entry : kFormattingEntries) {
        auto *button = new IconButton(entry.glyph, QString::fromUtf8(entry.tooltip), _formattingBar);
        keepInputFocus(button);
        const QString marker = QString::fromUtf8(entry.marker);
        connect(button, &QAbstractButton::clicked, this, [this, marker] { composerAction(marker); });
        bar->addWidget(button);
        _formatting.push_back(button);
    }
    bar->addStretch(1);
    inside->addWidget(_formattingBar);

    // The field reports what the user does through these callbacks: a chosen person goes to
    // chooseMention(), a changed text to textChanged().
    _field = new MentionField({.people = mentionCandidates(),
                               .onMention = [this](const Json &person) { chooseMention(person); },
                               .onChanged = [this](const QString &text) { textChanged(text); },
                               .hint = QStringLiteral("Write a message…"),
                               .minLines = 1,
                               .maxLines = kEditorMaxLines},
                              _box);
    // Installed after the field's own filter, so it sees each key first.
    editor()->installEventFilter(this);
    inside->addWidget(_field);
    if (auto *multi = qobject_cast<QPlainTextEdit *>(editor())) {
        // Sized by its text, not by the editor's default size hint: one line when empty, growing
        // line by line up to the most, then scrolling.
        connect(multi->document(), &QTextDocument::contentsChanged, this, &Composer::fitEditor);
        fitEditor();
    }

    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(0, 4, 0, 0);
    tools->setSpacing(2);
    _tools = new QToolButton(_box);
    _tools->setObjectName(QStringLiteral("composer-tools"));
    nameComposerButton(_tools, QStringLiteral("Message tools"));
    theme::follow(_tools, [button = _tools] { button->setIcon(icons::icon(icons::kMore, 20, theme::of(button).icon.color)); });
    _tools->setPopupMode(QToolButton::InstantPopup);
    _tools->setAutoRaise(true);
    _toolsMenu = new QMenu(_tools);
    _toolsMenu->setAccessibleName(QStringLiteral("Message tools"));
    // Filled anew each time it opens, so the entries match the current mode and account settings
    // without rebuild() having to maintain them.
    connect(_toolsMenu, &QMenu::aboutToShow, this, &Composer::fillToolsMenu);
    _tools->setMenu(_toolsMenu);
    tools->addWidget(_tools);
    _mention = new QToolButton(_box);
    _mention->setAutoRaise(true);
    nameComposerButton(_mention, QStringLiteral("Mention someone"));
    keepInputFocus(_mention);
    connect(_mention, &QAbstractButton::clicked, this, &Composer::mention);
    tools->addWidget(_mention);
    _sticker = new QToolButton(_box);
    _sticker->setAutoRaise(true);
    nameComposerButton(_sticker, QStringLiteral("Stickers"));
    _sticker->setObjectName(QStringLiteral("composer-sticker"));
    connect(_sticker, &QAbstractButton::clicked, this, [this] { composerAction(QStringLiteral("sticker")); });
    tools->addWidget(_sticker);
    tools->addStretch(1);
    _voice = new IconButton(icons::kMic, QStringLiteral("Record voice note"), _box);
    connect(_voice, &QAbstractButton::clicked, this, [this] { composerAction(QStringLiteral("voice")); });
    tools->addWidget(_voice);
    tools->addSpacing(4);
    _send = new IconButton(icons::kSend, QStringLiteral("Send message"), _box);
    _send->setObjectName(QStringLiteral("composer-send"));
    keepInputFocus(_send);
    // Holding the send button for kLongPressMs opens scheduling instead of sending. The press
    // starts the timer and the release stops it, so a shorter press never reaches the timeout.
    _longPress = new QTimer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, [this] {
        // Edits and thread replies cannot be scheduled. The flag stays false for them, so a long
        // press there still sends or saves on release.
        if (isEditing() || _options.parentId) return;
        _longPressed = true;
        schedule();
    });
    connect(_send, &QAbstractButton::pressed, this, [this] {
        _longPressed = false;
        _longPress->start();
    });
    connect(_send, &QAbstractButton::released, _longPress, &QTimer::stop);
    connect(_send, &QAbstractButton::clicked, this, [this] {
        // Qt emits clicked after the release of a long press too; without this test the message
        // would be sent while the time is being picked.
        if (_longPressed) return;
        send();
    });
    tools->addWidget(_send);
    inside->addLayout(tools);
    column->addWidget(_box);

    // The drawn icons of the mention and sticker buttons.
    const int side = composerButtonSize(this);
    // The icons are child widgets laid over the buttons, since these two are drawn by their own
    // classes instead of coming from an icon glyph.
    for (QToolButton *button : {_mention, _sticker}) {
        auto *icon = button == _mention ? static_cast<IconView *>(new OrvelMentionIcon(20, button))
                                        : static_cast<IconView *>(new OrvelStickerIcon(button));
        icon->setIconSize(20);
        // Lets the mouse reach the button underneath, so the middle of the button reacts like its
        // edge.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Centred by hand, as no layout holds the icon: a side of 36 leaves 8 px around it, a side
        // of 48 leaves 14. This relies on the fixed size set below.
        icon->setGeometry((side - 20) / 2, (side - 20) / 2, 20, 20);
    }
    for (QAbstractButton *button : QList<QAbstractButton *>{_tools, _mention, _sticker, _voice, _send}) {
        button->setFixedSize(side, side);
    }
}

// Recomputes the visible state from the controller, the draft, the uploads and the edit mode. It
// keeps no history, so it may be called at any time and as often as needed; whoever changes one of
// those inputs without a signal has to call it.
void Composer::rebuild() {
    const bool editing = isEditing();
    const bool busy = _controller->busy();
    const bool canPost = _controller->canPost();
    const bool main = !_options.parentId;
    ChatDraft *draft = this->draft();

    _editBanner->setVisible(editing);
    _editHint->setVisible(editing && theme::desktopLayout(this));
    _cancelEdit->setEnabled(!busy);
    _notice->setMessage(_controller->shownNotice(editing));
    _urgentChip->setVisible(!editing && draft && draft->urgent());
    // Only a thread reply can also go to the conversation, and an edit does not send anything new.
    _broadcast->setVisible(!editing && !main);
    {
        // Without the blocker setChecked() would emit toggled, whose handler writes to the draft.
        // Here the draft is the source and the box merely shows it.
        const QSignalBlocker quiet(_broadcast);
        _broadcast->setChecked(draft && draft->broadcast());
    }
    _broadcast->setEnabled(canPost && !busy);
    _readOnly->setVisible(!canPost);

    _strip->setVisible(!editing);
    _strip->setAttachments(draft ? draft->attachments() : Json::array());
    // While the controller works, the attachments may be part of what is being sent, so the strip
    // gets no handler for removing them.
    if (busy) {
        _strip->setOnRemoveAttachment({});
    } else {
        _strip->setOnRemoveAttachment([this](const Json &attachment) {
            ChatDraft *draft = this->draft();
            if (!draft) return;
            // Entries are compared as whole JSON values, and the list is rebuilt without those
            // equal to the removed one. The draft is fetched again because this runs long after
            // rebuild() returned.
            Json kept = Json::array();
            for (const Json &each : draft->attachments()) {
                if (each != attachment) kept.push_back(each);
            }
            draft->setAttachments(std::move(kept));
        });
    }
    _strip->setProgress(_controller->transcription());

    for (IconButton *button : _formatting) button->setEnabled(canPost && !busy);
    // The field stays enabled while a new message is being sent, so that the next one can be
    // typed, and while an edit is saved, when it is made read-only below. Other busy work, such as
    // recording a voice note, disables it.
    const bool inputEnabled = canPost && (editing || !busy || _controller->sending());
    if (_inputEnabled != inputEnabled) {
        _inputEnabled = inputEnabled;
        _field->setEnabled(inputEnabled);
    }
    if (auto *multi = qobject_cast<QPlainTextEdit *>(editor())) {
        // Read-only instead of disabled while an edit is saved: the text must not change under the
        // save, but the editor can keep the focus.
        multi->setReadOnly(editing && busy);
        multi->setPlaceholderText(editing  ? QStringLiteral("Edit your message…")
                                  : main   ? QStringLiteral("Write a message…")
                                           : QStringLiteral("Write a reply…"));
        multi->setAccessibleName(editing ? QStringLiteral("Edit message") : QStringLiteral("Message"));
    }
    // Tells the field which mentions count as chosen; this changes with the text as well as with
    // the picks, so it is renewed on each rebuild.
    _field->setChosen(chosenPeople());

    _tools->setEnabled(canPost && !busy);
    _mention->setEnabled(canPost && !busy);
    // Stickers are offered in the main conversation only, not in threads or during an edit.
    _sticker->setVisible(!editing && main);
    _sticker->setEnabled(canPost && !busy);
    _voice->setVisible(!editing);
    _voice->setEnabled(canPost && !busy);

    _send->setEnabled(canSend());
    _send->setGlyph(editing ? icons::kSave : icons::kSend);
    QString tip;
    // A running transcription takes over the name of the send button, so its phase is shown in
    // place of the sending or saving text.
    if (const auto &progress = _controller->transcription()) {
        switch (progress->phase) {
        case UploadPhase::waiting: tip = QStringLiteral("Queued"); break;
        case UploadPhase::preparing: tip = QStringLiteral("Preparing upload…"); break;
        case UploadPhase::uploading: tip = QStringLiteral("Uploading"); break;
        case UploadPhase::processing: tip = progress->processingLabel; break;
        case UploadPhase::paused: tip = QStringLiteral("Upload paused"); break;
        case UploadPhase::failed: tip = QStringLiteral("Upload failed"); break;
        }
    } else if (editing) {
        tip = busy ? QStringLiteral("Saving…") : QStringLiteral("Save changes");
    } else {
        tip = busy ? QStringLiteral("Sending…") : QStringLiteral("Send message");
    }
    nameComposerButton(_send, tip);
}

// A finished upload joins the draft as an attachment. As long as one is queued for this
// conversation and thread, the draft is incomplete and a new message would go out without that
// file.
bool Composer::pendingUploads() const {
    return _uploads && !_uploads->forChat(_options.conversationId, _options.parentId).isEmpty();
}

// An edit needs some text; a new message needs text or an attachment. Three spaces with no
// attachment cannot be sent, the same spaces with one attachment can. Pending uploads hold back a
// new message but not an edit, which has no attachments of its own here.
bool Composer::canSend() const {
    if (!_controller->canPost() || _controller->busy()) return false;
    const bool hasText = !_field->text().trimmed().isEmpty();
    if (isEditing()) return hasText;
    if (pendingUploads()) return false;
    ChatDraft *draft = this->draft();
    return hasText || (draft && !draft->attachments().empty());
}

// Changes the field alone. Callers that alter the text for the user (emoji, paste, formatting,
// dictation) follow it with textChanged() so the draft takes the text; callers that load a draft
// or a message body do not.
void Composer::setInputValue(const composer_editing::EditingValue &value) { _field->setValue(value); }

// Outside edit mode the draft takes the text and the controller is told of the typing. In edit
// mode neither happens, which keeps the unsent draft intact under the edit.
void Composer::textChanged(const QString &text) {
    // True means the text was over the limit and has been replaced, with the rebuild already done.
    if (isEditing() && capEditedText()) return;
    if (!isEditing()) {
        if (ChatDraft *draft = this->draft()) draft->setText(text);
        _controller->typed();
    }
    rebuild();
}

// Keeps an edited text within the limit and returns true when it had to replace what the field
// holds. The length is counted in graphemes, so an emoji made of several code units counts once.
// _editValue is the last accepted value, the one to return to.
bool Composer::capEditedText() {
    const int most = ComposerController::kMaxEditLength;
    const composer_editing::EditingValue now = _field->value();
    const int length = text_rules::graphemes(now.text);
    if (length <= most) {
        _editValue = now;
        return false;
    }
    // A body loaded over the limit stays as it came (saving it says why it cannot), but nothing
    // typed makes it longer; text pasted past the limit is cut there.
    composer_editing::EditingValue kept;
    // At or over the limit the text may shrink but not grow. With a limit of N and a loaded body
    // of N + 10, deleting down to N + 8 is accepted and becomes the new mark; typing one more
    // gives N + 9, and the value of N + 8 is put back.
    if (_editValue && text_rules::graphemes(_editValue->text) >= most) {
        if (length <= text_rules::graphemes(_editValue->text)) {
            _editValue = now;
            return false;
        }
        kept = *_editValue;
    } else {
        // Cuts at a grapheme boundary, so no character is split. From N - 3, a paste of 10 gives N
        // + 7, of which the first N remain; the cut takes the end of the whole text, not
        // necessarily the pasted part.
        const QList<int> boundaries = text_rules::graphemeBoundaries(now.text);
        const QString text = now.text.left(boundaries.value(most, int(now.text.size())));
        const int size = int(text.size());
        // The cursor stays where it was unless that place was cut off, then it moves to the new
        // end; a negative position counts as 0.
        kept = composer_editing::EditingValue::at(text, std::min(std::max(now.selectionExtent, 0), size));
    }
    // Stored before the field is written: should the field report this change, the text equals the
    // accepted value and is let through instead of being replaced again.
    _editValue = kept;
    setInputValue(kept);
    rebuild();
    return true;
}

// The draft also changes from elsewhere, for instance when an upload adds its attachment or a sent
// text is cleared.
void Composer::draftChanged() {
    ChatDraft *draft = this->draft();
    if (!draft) return;
    // The field is rewritten only when the texts differ. The user's own typing comes back here
    // with the same text, and setting it again would throw the cursor to the end. During an edit
    // the field belongs to the message; endEdit() picks up the draft's text later.
    if (!isEditing() && _field->text() != draft->text()) {
        setInputValue(composer_editing::EditingValue::at(draft->text(), int(draft->text().size())));
    }
    rebuild();
}

// The people the field suggests, with "everyone" first where the conversation allows it.
Json Composer::mentionCandidates() const {
    Json candidates = Json::array();
    if (_options.allowEveryone) candidates.push_back({{"user_id", kEveryoneId}, {"name", "everyone"}});
    for (const Json &member : api::rows(_options.members)) candidates.push_back(member);
    return candidates;
}

// The people a picked id can be matched to. During an edit this includes those named in the
// message itself, so a mention of someone who is not in the member list keeps its person.
Json Composer::mentionPeople() const {
    Json people = Json::array();
    if (isEditing()) {
        for (const Json &person : _editPeople) people.push_back(person);
    }
    for (const Json &member : api::rows(_options.members)) people.push_back(member);
    return people;
}

// Combines two sources: "everyone" counts as chosen when the text contains it, other people when
// their id was picked. A picked id without a matching person is left out.
Json Composer::chosenPeople() const {
    Json chosen = Json::array();
    if (_options.allowEveryone && _field->text().contains(QLatin1String("@everyone"))) {
        chosen.push_back({{"user_id", kEveryoneId}, {"name", "everyone"}});
    }
    ChatDraft *draft = this->draft();
    const std::set<int64_t> picked = isEditing() ? _editPicked : (draft ? draft->picked() : std::set<int64_t>());
    for (const Json &person : mentionPeople()) {
        if (picked.count(JsonValues(person).number("user_id"))) chosen.push_back(person);
    }
    return chosen;
}

void Composer::chooseMention(const Json &person) {
    const int64_t id = JsonValues(person).number("user_id");
    // "@everyone" is read from the text by the server; it is never picked.
    if (id > kEveryoneId) {
        // During an edit the pick stays with the edit, together with the person, so that
        // mentionPeople() finds them; the draft's picks are not touched.
        if (isEditing()) {
            _editPicked.insert(id);
            _editPeople.push_back(person);
        } else if (ChatDraft *draft = this->draft()) {
            // The field has written the mention already; the draft takes that text first, so that
            // its change does not put the old text back.
            draft->setText(_field->text());
            std::set<int64_t> picked = draft->picked();
            picked.insert(id);
            draft->setPicked(std::move(picked));
        }
    }
    rebuild();
}

// Puts an "@" at the cursor as if typed and hands the focus to the editor, where the user goes on
// with the name.
void Composer::mention() {
    if (!_controller->canPost() || _controller->busy()) return;
    setInputValue(composer_editing::insertAtSelection(_field->value(), QStringLiteral("@")));
    textChanged(_field->text());
    editor()->setFocus();
}

void Composer::setMembers(Json members) {
    _options.members = api::rows(members);
    _field->setPeople(mentionCandidates());
    rebuild();
}

// During an edit posting stays allowed for the controller, whatever the conversation says. The
// real value is kept in the options, and endEdit() applies it.
void Composer::setCanPost(bool canPost) {
    _options.canPost = canPost;
    _controller->setCanPost(canPost || isEditing());
}

void Composer::setQuotedId(std::optional<int64_t> quotedId) { _controller->setQuotedId(quotedId); }

// Compares ids, not contents: a newer copy of the message being edited does not reload the field
// and so does not discard what was typed. Passing nothing while nothing is edited does nothing.
// Moving from one message straight to another goes through startEdit() without endEdit().
void Composer::setEditing(std::optional<Json> message) {
    const auto idOf = [](const std::optional<Json> &m) -> std::optional<int64_t> {
        if (!m) return std::nullopt;
        return JsonValues(*m).number("id");
    };
    if (idOf(_editing) == idOf(message)) return;
    if (message) {
        startEdit(*message);
    } else {
        endEdit();
    }
    Q_EMIT editingChanged();
}

void Composer::startEdit(const Json &message) {
    // Kept from the first edit only. When the user moves on to a second message the field holds
    // the text of the first, which must not be taken for the draft's.
    if (!_savedValue) _savedValue = _field->value();
    _editing = message;
    _editPeople = Json::array();
    _editPicked.clear();
    for (const Json &person : JsonValues(message).list("mention_people")) {
        const JsonValues values(person);
        // The id may come as a string or as a number. It is copied to "user_id", the key the
        // member rows use, so that both kinds of people can be matched in the same way.
        const Json &idValue = values.value("id");
        const int64_t id = idValue.is_string() ? api::parseInteger(idValue.get<std::string>()) : api::numberOf(idValue);
        Json copy = api::object(person);
        copy["user_id"] = id;
        _editPeople.push_back(std::move(copy));
        // Ids of 0 or below are no person to pick; 0 is the one used for "everyone".
        if (id > 0) _editPicked.insert(id);
    }
    // Lets an own message be edited where new ones cannot be posted; endEdit() goes back to the
    // stored permission.
    _controller->setCanPost(true);
    const QString body = JsonValues(message).text("body");
    setInputValue(composer_editing::EditingValue::at(body, int(body.size())));
    // The starting mark for capEditedText(). A body that is already too long becomes the accepted
    // value and is therefore not cut when it loads.
    _editValue = _field->value();
    _controller->setNotice(QString());
    rebuild();
    // The focus waits for the next turn of the event loop. By then the edit may have ended or the
    // composer may be hidden, so both are checked again.
    QCoro::connect(async::nextTurn(), this, [this] {
        if (isEditing() && isVisible()) editor()->setFocus();
    });
}

// Gives the field back to the draft and restores the posting permission. Does nothing when no edit
// is running.
void Composer::endEdit() {
    if (!_editing) return;
    // Cleared first, so that whatever the following calls trigger already sees the composer out of
    // edit mode.
    _editing.reset();
    ChatDraft *draft = this->draft();
    const QString draftText = draft ? draft->text() : QString();
    // If the draft still has the text from before the edit, the whole saved value returns, cursor
    // and selection included. If it changed in the meantime, its current text wins, with the
    // cursor at the end.
    if (_savedValue && _savedValue->text == draftText) {
        setInputValue(*_savedValue);
    } else {
        setInputValue(composer_editing::EditingValue::at(draftText, int(draftText.size())));
    }
    _savedValue.reset();
    _editValue.reset();
    _editPicked.clear();
    _editPeople = Json::array();
    _controller->setCanPost(_options.canPost);
    _controller->setNotice(QString());
    rebuild();
}

// Ignored while a save is running, since its result is still to come. If a listener leaves edit
// mode in answer to the signal, the closing setEditing() finds nothing to end and editingChanged
// is not emitted twice.
void Composer::cancelEdit() {
    if (_controller->busy() || !isEditing()) return;
    editor()->setFocus();
    Q_EMIT cancelEditRequested();
    // Without a pane listening the composer leaves edit mode itself; a pane does the same.
    setEditing(std::nullopt);
}

// Requires an empty field, so no typed text is replaced. The result tells handleKey() whether the
// Up key was used; false leaves the key to the editor.
bool Composer::editLastMessage() {
    if (isEditing() || _controller->busy() || !_field->text().isEmpty()) return false;
    const std::optional<Json> last = _controller->lastOwnMessage();
    if (!last) return false;
    setEditing(*last);
    return true;
}

// The common path of the send button and the Enter key; in edit mode it saves instead.
void Composer::send() {
    if (isEditing()) {
        saveEdit();
        return;
    }
    // Enter does not pass through the button, so the button being disabled does not hold it back
    // and the uploads are checked here again.
    if (pendingUploads()) return;
    async::spawn(runSend());
}

QCoro::Task<> Composer::runSend() {
    QPointer self(this);
    editor()->setFocus();
    // A copy, because setMembers() may replace the list while the send is waiting.
    const Json members = _options.members;
    co_await _controller->send(members);
}

void Composer::saveEdit() {
    if (!isEditing()) return;
    async::spawn(runSaveEdit());
}

// Saves the edit and leaves edit mode only when the controller returns the saved message. Without
// one the field and the edit stay as they are, so the text can be corrected or saved again.
QCoro::Task<> Composer::runSaveEdit() {
    QPointer self(this);
    editor()->setFocus();
    // Taken before the first wait: the message, the picks and the people belong to the edit state,
    // which can be cleared or replaced while the save runs.
    const Json message = *_editing;
    const QList<int64_t> picked(_editPicked.begin(), _editPicked.end());
    const Json people = mentionPeople();
    const std::optional<Json> saved = co_await _controller->saveEdit(message, _field->text(), picked, people);
    if (!self || !saved) co_return;
    Q_EMIT edited(*saved);
    // A slot connected to the signal may have destroyed the composer, so the pointer is tested a
    // second time.
    if (!self) co_return;
    setEditing(std::nullopt);
}

// The ids in menu order; fillToolsMenu() adds one entry for each. An edit has none, and a thread
// lacks must read, scheduling and polls. A thread without transcription is left with "file" and
// "emoji".
QStringList Composer::toolIds() const {
    if (isEditing()) return {};
    QStringList ids{QStringLiteral("file"), QStringLiteral("emoji")};
    if (transcriptionAvailable(*_session)) ids << QStringLiteral("dictate");
    if (!_options.parentId) ids << QStringLiteral("urgent") << QStringLiteral("schedule") << QStringLiteral("poll");
    return ids;
}

// An id that is not in the table gives an empty label, so a new tool needs an entry here and a
// glyph in fillToolsMenu().
QString Composer::toolLabel(const QString &actionId) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("file"), QStringLiteral("Attach a file")},
        {QStringLiteral("emoji"), QStringLiteral("Emoji")},
        {QStringLiteral("dictate"), QStringLiteral("Dictate message")},
        {QStringLiteral("urgent"), QStringLiteral("Must read")},
        {QStringLiteral("schedule"), QStringLiteral("Schedule send")},
        {QStringLiteral("poll"), QStringLiteral("Create poll")},
    };
    return labels.value(actionId);
}

void Composer::fillToolsMenu() {
    // Also deletes the actions of the previous opening, and with them their connections.
    _toolsMenu->clear();
    static const QHash<QString, char32_t> glyphs{
        {QStringLiteral("file"), icons::kAttach},      {QStringLiteral("emoji"), icons::kEmoji},
        {QStringLiteral("dictate"), icons::kMic},      {QStringLiteral("urgent"), icons::kUrgent},
        {QStringLiteral("schedule"), icons::kSchedule}, {QStringLiteral("poll"), icons::kPoll},
    };
    for (const QString &id : toolIds()) {
        QAction *action = _toolsMenu->addAction(icons::icon(glyphs.value(id), 20, theme::of(this).icon.color), toolLabel(id));
        action->setObjectName(QStringLiteral("composer-tool-") + id);
        connect(action, &QAction::triggered, this, [this, id] {
            if (id == QLatin1String("file")) {
                attach();
            } else {
                composerAction(id);
            }
        });
    }
}

// The single entry point for the buttons, the menu and the formatting bar; everything is ignored
// while the controller is busy. An id without a branch ends in format() as a literal marker: "~~"
// is meant to, but a new action has to get its branch before the last one or its name would be
// used as formatting.
void Composer::composerAction(const QString &actionId) {
    if (_controller->busy()) return;
    if (actionId == QLatin1String("emoji")) {
        async::spawn(runEmoji());
    } else if (actionId == QLatin1String("voice")) {
        async::spawn(runVoice(false));
    } else if (actionId == QLatin1String("dictate")) {
        async::spawn(runVoice(true));
    } else if (actionId == QLatin1String("sticker")) {
        async::spawn(runSticker());
    } else if (actionId == QLatin1String("paste")) {
        paste();
    } else if (actionId == QLatin1String("poll")) {
        async::spawn(runPoll());
    } else if (actionId == QLatin1String("urgent")) {
        if (ChatDraft *draft = this->draft()) draft->setUrgent(!draft->urgent());
    } else if (actionId == QLatin1String("schedule")) {
        schedule();
    } else if (actionId == QLatin1String("quote")) {
        // A quote marks lines instead of enclosing the selection, hence the block flag.
        format(QLatin1String(kQuoteMarker), true);
    } else if (actionId == QLatin1String("file")) {
        attach();
    } else {
        format(actionId);
    }
}

// Works on the field's current value, selection included, then passes the result on through
// textChanged() like typed text.
void Composer::format(const QString &marker, bool block) {
    if (!_controller->canPost() || _controller->busy()) return;
    setInputValue(composer_editing::formatSelection(_field->value(), marker, block));
    textChanged(_field->text());
    editor()->setFocus();
}

QCoro::Task<> Composer::runEmoji() {
    QPointer self(this);
    const std::optional<QString> chosen = co_await emoji::pickEmoji(this, *_session);
    if (!self || !chosen) co_return;
    // Uses the field's value as it is now, not as it was when the picker opened, so changes made
    // in between are kept.
    setInputValue(composer_editing::insertAtSelection(_field->value(), *chosen));
    textChanged(_field->text());
    editor()->setFocus();
}

QCoro::Task<> Composer::runPoll() {
    QPointer self(this);
    const bool created = co_await chat_tools::createPoll(this, *_session, _options.conversationId);
    if (!self || !created) co_return;
    // The poll was created by its dialog, not by the controller, so the signal that otherwise
    // comes from the controller is emitted here.
    Q_EMIT sent();
}

QCoro::Task<> Composer::runSticker() {
    QPointer self(this);
    QPointer<ComposerController> controller = _controller;
    const std::optional<Json> sticker = co_await composer_media::pickSticker(this, *_session);
    if (!self || !sticker) co_return;
    co_await controller->sendSticker(*sticker);
}

// Reached from the menu and from a long press of the send button, so the conditions are checked
// here for both.
void Composer::schedule() {
    if (isEditing() || _options.parentId || _controller->busy() || !_controller->canPost()) return;
    async::spawn(runSchedule());
}

QCoro::Task<> Composer::runSchedule() {
    QPointer self(this);
    ChatDraft *draft = this->draft();
    // Nothing to schedule, or files that have not joined the draft yet: ends before the time
    // picker opens.
    if (pendingUploads() || !draft || (draft->text().trimmed().isEmpty() && draft->attachments().empty())) co_return;
    // Must-read messages and quotes cannot be scheduled. The notice says so before the user picks
    // a time for nothing.
    if (draft->urgent() || draft->quote()) {
        _controller->setNotice(chat_tools::scheduleRefusedMessage());
        co_return;
    }
    // The present moment comes from the session's clock instead of the system's, and is converted
    // to local time for the picker.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(_session->clock().nowMs()).toLocalTime();
    const std::optional<QDateTime> at = co_await composer_schedule::pickTime(this, now);
    if (!self || !at) co_return;
    const Json members = _options.members;
    const bool scheduled = co_await _controller->schedule(*at, members);
    // Without success no confirmation is shown and the composer is left to the controller's state.
    if (!self || !scheduled) co_return;
    if (OverlayLayer *layer = OverlayLayer::of(this)) layer->showSnackBar(QStringLiteral("Message scheduled"));
}

// Hands files to the upload queue under this conversation and thread; pasted, attached and dropped
// files all come through here. The draft does not change yet: each attachment joins it when its
// upload is finished. The state is checked here because the callers may have waited since their
// own check.
QCoro::Task<> Composer::stage(QList<NamedFile> files) {
    QPointer self(this);
    if (isEditing() || !_controller->canPost() || _controller->busy() || _session->isClosed() || !_uploads) co_return;
    QPointer<UploadQueue> uploads = _uploads;
    try {
        co_await uploads->add(std::move(files), _options.conversationId, _options.parentId);
    } catch (...) {
        // The composer may be gone by the time adding fails; then there is no place left to show
        // the error.
        if (self) _controller->setNotice(api::errorText(std::current_exception()));
    }
}

void Composer::paste() {
    if (!_controller->canPost() || _controller->busy() || _session->isClosed()) return;
    async::spawn(runPaste());
}

// Files on the clipboard win over text. An edit cannot take files, so they are not even read then
// and the text is pasted.
QCoro::Task<> Composer::runPaste() {
    QPointer self(this);
    try {
        QList<NamedFile> files;
        if (!isEditing()) files = co_await attachment_clipboard::clipboardAttachments();
        // Reading the clipboard's files can take a while, during which the composer may have been
        // destroyed, become busy or lost the right to post.
        if (!self || !_controller->canPost() || _controller->busy()) co_return;
        if (!files.isEmpty()) {
            co_await stage(std::move(files));
            co_return;
        }
        const QString text = QApplication::clipboard()->text();
        if (text.isEmpty()) co_return;
        setInputValue(composer_editing::insertAtSelection(_field->value(), text));
        textChanged(_field->text());
    } catch (...) {
        if (self) _controller->setNotice(api::errorText(std::current_exception()));
    }
}

void Composer::attach() {
    if (!_controller->canPost() || _controller->busy()) return;
    async::spawn(runAttach());
}

// Several files can be chosen at once and are staged together. Each keeps its path and is named
// after the last part of it: "/tmp/a.txt" becomes "a.txt".
QCoro::Task<> Composer::runAttach() {
    QPointer self(this);
    auto *dialog = new QFileDialog(window(), QStringLiteral("Attach files"));
    dialog->setObjectName(QStringLiteral("composerAttachDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Taken as the dialog accepts: it deletes itself once closed.
    auto chosen = std::make_shared<QStringList>();
    connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList &files) { *chosen = files; });
    const int result = co_await orvel_dialogs::exec(dialog);
    if (!self || result != QDialog::Accepted) co_return;
    QList<NamedFile> files;
    for (const QString &path : *chosen) files.push_back(NamedFile(path, QFileInfo(path).fileName()));
    if (!files.isEmpty()) co_await stage(std::move(files));
}

void Composer::dragEnterEvent(QDragEnterEvent *event) {
    // Qt delivers the drop only to a widget that accepted the drag, so this keeps files away from
    // an edit. stage() checks the state again when the files arrive.
    if (!isEditing() && _controller->canPost() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Composer::dropEvent(QDropEvent *event) {
    // Read out before the handler returns, because the event's data belongs to the drag and must
    // not be used later from the coroutine.
    const QList<attachment_drop::DroppedItem> items = attachment_drop::droppedItems(event->mimeData());
    event->acceptProposedAction();
    QPointer self(this);
    // The callback is a plain function that returns the task of stage(), not a coroutine itself.
    // With a co_await inside, its captures would live in the lambda object and could be gone when
    // it resumes.
    async::spawn(attachment_drop::withDroppedFiles(items, [self](QList<attachment_drop::DroppedItem> dropped) -> QCoro::Task<> {
        QList<NamedFile> files;
        for (const auto &item : dropped) files.push_back(NamedFile(item.path, item.name));
        return self ? self->stage(std::move(files)) : async::done();
    }),
                 [self](std::exception_ptr failure) {
                     if (self) self->_controller->setNotice(api::errorText(failure));
                 });
}

// Records a clip, then either queues it as a voice note or, for dictation, turns it into text at
// the cursor. The controller is busy from the start, which blocks the other actions. Each way out
// has to clear that state and see that the recording is removed, either here or in
// queueVoiceNote().
QCoro::Task<> Composer::runVoice(bool dictation) {
    QPointer self(this);
    QPointer<ComposerController> controller = _controller;
    _controller->setBusy(true);
    std::optional<RecordedClip> clip;
    try {
        clip = co_await composer_media::recordClip(this, dictation, _session->clock());
        if (!self) {
            // The recording outlives the composer on disk, so it is removed even when nobody is
            // left to use it.
            if (clip) co_await voice_recording::removeRecording(clip->file.path());
            co_return;
        }
        if (!clip) {
            _controller->setBusy(false);
            co_return;
        }
        if (!dictation) {
            // The work on the clip continues in the queue, so the composer is free again at once.
            // queueVoiceNote() removes the recording, which is why this path returns without
            // reaching the removal at the end.
            _controller->setBusy(false);
            co_await queueVoiceNote(clip->file, clip->durationMs);
            co_return;
        }
        const QByteArray bytes = co_await clip->file.readAll();
        // One round for each attempt, with the same bytes. Retry goes round again, attach queues
        // the recording as a voice note, and any other answer leaves the loop and drops it.
        while (self && controller) {
            std::exception_ptr failure;
            QString text;
            try {
                text = co_await controller->transcribe(bytes);
            } catch (...) {
                // Stored instead of handled on the spot: C++ does not allow co_await inside a
                // catch block, and the question to the user has to be awaited.
                failure = std::current_exception();
            }
            if (!self) break;
            if (!failure) {
                setInputValue(composer_editing::insertAtSelection(_field->value(), text));
                textChanged(_field->text());
                break;
            }
            const QString why = api::errorText(failure);
            const auto answer = co_await composer_media::askAfterFailedTranscription(this, why);
            if (!self) break;
            if (answer == composer_media::TranscriptionAnswer::retry) continue;
            if (answer == composer_media::TranscriptionAnswer::attach) {
                _controller->setBusy(false);
                co_await queueVoiceNote(clip->file, clip->durationMs);
                co_return;
            }
            break;
        }
    } catch (...) {
        if (self) _controller->setNotice(api::errorText(std::current_exception()));
    }
    // The common end after a transcription, a dropped clip or an error. It stands outside the try
    // block because it, too, waits and must run after a failure.
    if (clip) co_await voice_recording::removeRecording(clip->file.path());
    if (self) _controller->setBusy(false);
}

// Takes over the recording: it removes the file itself, so callers must not use the clip
// afterwards. The clip is passed by value, as the coroutine needs its path after waiting.
QCoro::Task<> Composer::queueVoiceNote(NamedFile clip, int64_t durationMs) {
    QPointer self(this);
    QPointer<UploadQueue> uploads = _uploads;
    try {
        if (uploads) {
            QList<NamedFile> files{clip};
            co_await uploads->add(std::move(files), _options.conversationId, _options.parentId, true, durationMs);
        }
    } catch (...) {
        if (self) _controller->setNotice(api::errorText(std::current_exception()));
    }
    // The queue keeps a copy of its own: the recording itself is not needed any more.
    co_await voice_recording::removeRecording(clip.path());
}

// Sees the editor's keys before the field does and returns true for those it has used up; false
// passes the key on. The order matters: a running save, text composition and the suggestion list
// come first, so that none of the shortcuts below takes a key meant for them.
bool Composer::handleKey(QKeyEvent *event) {
    const bool busy = _controller->busy();
    if (busy && isEditing()) return false;
    const auto *multi = qobject_cast<QPlainTextEdit *>(editor());
    const bool composing = multi && _field->value().composing();
    // While an input method is composing, Enter confirms the composition; treating it as send
    // would post a half-written word.
    if (composing) return false;
    // The field's own suggestion list takes its keys first.
    if (_field->suggestionsShown()) return false;
    const int key = event->key();
    // The keypad flag is dropped so that the test for no modifiers at the Up key also holds where
    // the platform sets that flag for arrow keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (isEditing() && key == Qt::Key_Escape) {
        cancelEdit();
        return true;
    }
    // Either modifier will do, so the shortcuts work with Ctrl and with the Command key.
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) {
        if (key == Qt::Key_V) {
            paste();
            return true;
        }
        if (key == Qt::Key_B) {
            format(QStringLiteral("**"));
            return true;
        }
        if (key == Qt::Key_I) {
            format(QStringLiteral("_"));
            return true;
        }
    }
    // On the desktop Enter sends and Shift+Enter goes on to the editor as a line break; Ctrl+Enter
    // sends as well, since only Shift is excluded. In the phone layout Enter is left to the
    // editor. The key counts as used even when send() holds back, so no stray line break appears.
    if (theme::desktopLayout(this) && (key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & Qt::ShiftModifier)) {
        send();
        return true;
    }
    if (key == Qt::Key_Up && mods == Qt::NoModifier && !isEditing() && _field->text().isEmpty()) {
        return editLastMessage();
    }
    return false;
}

// Fixes the editor's height to its laid-out lines. Three lines of 20 px with a document margin of
// 4 and a frame of 1 give 60 + 9 + 2 = 71 px.
void Composer::fitEditor() {
    auto *multi = qobject_cast<QPlainTextEdit *>(editor());
    if (!multi) return;
    QTextDocument *document = multi->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    // The laid-out lines at the editor's width (wrapped lines count), up to the most shown.
    qreal lines = 0;
    int counted = 0;
    // Both loops stop at kEditorMaxLines, so a long text costs no more than the lines that can be
    // shown.
    for (QTextBlock block = document->begin(); block.isValid() && counted < kEditorMaxLines; block = block.next()) {
        (void)layout->blockBoundingRect(block); // lays the block out when it is not yet
        const QTextLayout *laidOut = block.layout();
        for (int i = 0; laidOut && i < laidOut->lineCount() && counted < kEditorMaxLines; ++i, ++counted) {
            lines += laidOut->lineAt(i).height();
        }
    }
    // With nothing laid out yet, the height of one line in the editor's font is used.
    if (counted == 0) lines = QFontMetricsF(multi->font()).height();
    // The margin above and below the text, and the pixel the editor wants spare before it
    // stops offering to scroll.
    const qreal margins = 2 * document->documentMargin() + 1;
    const int height = qCeil(lines + margins) + 2 * multi->frameWidth();
    // Setting the same height again would ask for another layout pass each time the text changes.
    if (multi->minimumHeight() != height || multi->maximumHeight() != height) multi->setFixedHeight(height);
}

// Watches the editor for four things: a new width, a new font, key presses and shortcuts. Only a
// key that handleKey() used is stopped here; the rest goes on to the field and the editor.
bool Composer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == editor() && event->type() == QEvent::Resize) {
        // Another width wraps the text anew.
        auto *resize = static_cast<QResizeEvent *>(event);
        // fitEditor() itself changes the height, so reacting to height as well would make it
        // answer its own resize.
        if (resize->size().width() != resize->oldSize().width()) fitEditor();
    }
    if (watched == editor() && event->type() == QEvent::FontChange) {
        // Another text scale: measured once the editor has laid its text out in the new font.
        QMetaObject::invokeMethod(this, &Composer::fitEditor, Qt::QueuedConnection);
    }
    if (watched == editor() && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event))) {
        return true;
    }
    if (watched == editor() && event->type() == QEvent::ShortcutOverride) {
        // Keep the editor's own paste from running: the composer pastes files and text itself.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste)) {
            // Accepting this event makes Qt deliver the keys as an ordinary key press instead of
            // triggering a shortcut; that press then reaches handleKey(), which calls paste().
            event->accept();
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Runs the page on which one project document is read and edited. load fills the editor from the
 * workspace copy, gives the draft its baseline and then lays restored edits on top; from there
 * title and body changes go to the draft, whose change signal brings refresh, the one place that
 * derives the widgets' state. _loading mutes the change handlers, while _filling and _uploading
 * lock typing. The coroutines hold a QPointer to the screen and test it after a wait, because the
 * modal may have gone. Closing passes through a pop guard that turns into a final save when edits
 * are outstanding.
 */
#include "features/projects/project_document_screen.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/projects/project_document_draft.h"
#include "core/projects/project_document_format.h"
#include "core/projects/project_task_rules.h"
#include "core/richtext/delta.h"
#include "ui/picked_files.h"
#include "features/projects/project_document_review.h"
#include "features/projects/project_form.h"
#include "features/projects/project_views.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"
#include "ui/rich_text.h"
#include "ui/rich_text_editor.h"
#include "ui/rich_text_embed.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"

#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <any>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

// Returns a reference to one shared slot so that setFilePickerForTesting can assign to it. While
// the slot is empty, pickDocumentFiles falls through to the system's file dialogs.
ProjectDocumentScreen::FilePicker &documentFilePicker() {
    static ProjectDocumentScreen::FilePicker picker;
    return picker;
}

QStringList pickDocumentFiles(QWidget *parent, bool imageOnly) {
    if (const auto &picker = documentFilePicker()) return picker(parent, imageOnly);
    if (imageOnly) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Insert image"), QString(),
                                             QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
    }
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Insert file"));
}

// The link form's check: the address must resolve on the workspace's address to an http(s) one
// without user information (a relative address counts). The values go back as the form took them.
QCoro::Task<Json> checkedLinkValues(QString base, Json values) {
    const QString address = JsonValues(values).text("url");
    std::optional<QUrl> resolved;
    try {
        resolved = api::attachmentUri(address, base);
    } catch (const FormatException &) {
        resolved.reset();
    }
    // A malformed address and one that resolves to nothing end in the same message, thrown out of
    // the form's submit task.
    if (!resolved) throw FormatException(QString::fromLatin1(ProjectDocumentScreen::kInvalidAddress));
    co_return values;
}

QFrame *documentRule(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    const theme::Theme &t = theme::of(parent);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(t.outline().name()));
    return line;
}

// An exception_ptr shows its type only when rethrown, so this throws and catches on the spot. Only
// statuses 401 and 403 count as a refusal; a network fault or a file that is too large leaves the
// right to edit alone.
bool refusedUpload(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.status() == 401 || error.status() == 403;
    } catch (...) {
        return false;
    }
}

} // namespace

void ProjectDocumentScreen::setFilePickerForTesting(FilePicker picker) { documentFilePicker() = std::move(picker); }

ProjectDocumentScreen::ProjectDocumentScreen(Session &session, int64_t projectId, int64_t documentId, QWidget *parent)
    : QWidget(parent), _session(session), _projectId(projectId), _documentId(documentId), _document(session, projectId, documentId),
      _draft(ProjectDocumentDraft::of(session, projectId, documentId, this)) {
    setObjectName(QStringLiteral("projectDocumentScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _save = new OrvelButton(OrvelButton::Kind::Text, QString::fromUtf8(ProjectDocumentDraft::kStatusSaved), this);
    _save->setObjectName(QStringLiteral("project-document-save"));
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(_draft->save()); });
    column->addWidget(navigation::orvelPageBar(this, QStringLiteral("Document"), {.actions = {_save}}));

    _progress = busyLine(this, QStringLiteral("Loading document"));
    column->addWidget(_progress);

    auto *top = new QVBoxLayout();
    top->setContentsMargins(20, 12, 20, 8);
    top->setSpacing(8);
    _uploadCard = new OrvelUploadProgress({}, this);
    _uploadCard->hide();
    top->addWidget(_uploadCard);
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("projectDocumentMessage"));
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::styleLabel(_message, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.error)); });
    _message->hide();
    top->addWidget(_message);
    _review = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Review workspace copy"), this);
    connect(_review, &QAbstractButton::clicked, this, [this] { async::spawn(reviewConflict()); });
    _review->hide();
    top->addWidget(_review, 0, Qt::AlignLeft);
    _title = new OrvelInput({.label = QStringLiteral("Title"), .capitalization = OrvelInput::Capitalization::Sentences}, this);
    // Connected after construction: the input reports its first text while it is being made.
    connect(_title, &OrvelInput::textChanged, this, &ProjectDocumentScreen::titleChanged);
    top->addWidget(_title);
    column->addLayout(top);

    column->addWidget(buildToolbar());
    column->addWidget(documentRule(this));

    _area = new QWidget(this);
    _area->setObjectName(QStringLiteral("projectDocumentArea"));
    auto *areaColumn = new QVBoxLayout(_area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    _editor = new RichTextEditor(_area);
    _editor->setObjectName(QStringLiteral("projectDocumentBody"));
    _editor->setAccessibleName(QStringLiteral("Document body"));
    _editor->setFrameShape(QFrame::NoFrame);
    _editor->setPlaceholderText(QStringLiteral("Start writing…"));
    _editor->document()->setDocumentMargin(20);
    rich_text::apply(rich_text::orvelRichTextStyles(this), *_editor->document());
    _editor->setEmbedBuilder(std::make_shared<ProjectEmbedBuilder>());
    // The editor keeps the body's HTML per block, written as the workspace stores it.
    _editor->setLineHtmlWriter(project_document::projectLineHtml);
    _editor->setReadOnly(true);
    _editor->setKeyHook([this](QKeyEvent *event) { return key(event); });
    _editor->installEventFilter(this);
    areaColumn->addWidget(_editor);
    _area->installEventFilter(this);
    // A child of the area but not in its layout, so it floats over the editor; placePalette gives
    // it size and position in the area's coordinates.
    _palette = new ProjectDocumentPalette(_area);
    _palette->hide();
    connect(_palette, &ProjectDocumentPalette::commandChosen, this, [this](const QString &id) { async::spawn(runCommand(id)); });
    connect(_palette, &ProjectDocumentPalette::closeRequested, this, [this] {
        dismissCommands();
        _editor->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(_area, 1);

    connect(_editor, &RichTextEditor::deltaChanged, this, &ProjectDocumentScreen::bodyChanged);
    connect(_editor, &QTextEdit::cursorPositionChanged, this, &ProjectDocumentScreen::selectionChanged);
    // detectSlash depends on both the caret's position and whether text is selected, so both
    // signals lead to the same handler.
    connect(_editor, &QTextEdit::selectionChanged, this, &ProjectDocumentScreen::selectionChanged);
    // Scrolling moves the caret's rectangle without moving the caret in the text, so the open
    // palette has to be placed again.
    connect(_editor->verticalScrollBar(), &QScrollBar::valueChanged, this, &ProjectDocumentScreen::schedulePlacement);
    connect(_draft, &Notifier::changed, this, &ProjectDocumentScreen::refresh);
    connect(&_session, &Session::refreshes, this, &ProjectDocumentScreen::refresh);
    // Leaving the foreground saves at once rather than 800 ms later: the application may not come back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) async::spawn(_draft->save());
    });

    // refresh uses the widgets made above without null checks, so it can run only once they exist.
    // load comes last because its replies end up in those same widgets.
    refresh();
    async::spawn(load());
}

ProjectDocumentScreen::~ProjectDocumentScreen() {
    // Late replies find the draft closed and change nothing; the close has saved already.
    _draft->dispose();
}

QWidget *ProjectDocumentScreen::buildToolbar() {
    _toolbar = new QScrollArea(this);
    _toolbar->setObjectName(QStringLiteral("projectDocumentToolbar"));
    _toolbar->setFrameShape(QFrame::NoFrame);
    _toolbar->setWidgetResizable(true);
    _toolbar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _toolbar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _toolbar->setFocusPolicy(Qt::NoFocus);
    auto *bar = new QWidget(_toolbar);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 2, 16, 2);
    row->setSpacing(2);
    struct Tool {
        char32_t glyph;
        QString tooltip;
        std::function<void()> run;
    };
    const std::vector<Tool> tools{
        {icons::kBold, QStringLiteral("Bold"), [this] { toggleInline(delta::kBold); }},
        {icons::kItalic, QStringLiteral("Italic"), [this] { toggleInline(delta::kItalic); }},
        {icons::kUnderline, QStringLiteral("Underline"), [this] { toggleInline(delta::kUnderline); }},
        {icons::kAdd, QStringLiteral("Insert block"), [this] { togglePalette(); }},
        {icons::kLinkTo, QStringLiteral("Insert link"), [this] { async::spawn(insertLink()); }},
        {icons::kAttach, QStringLiteral("Insert file or image"), [this] { async::spawn(insertFile(false)); }},
    };
    for (const Tool &tool : tools) {
        auto *button = new IconButton(tool.glyph, tool.tooltip, bar);
        button->setFixedSize(32, 32);
        connect(button, &QAbstractButton::clicked, this, tool.run);
        row->addWidget(button);
        _tools.push_back(button);
    }
    auto *hint = new QLabel(QStringLiteral("Type / for blocks"), bar);
    hint->setContentsMargins(8, 0, 0, 0);
    theme::styleLabel(hint, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(t.muted()); });
    row->addWidget(hint);
    row->addStretch(1);
    _toolbar->setWidget(bar);
    // Pins the strip to the row's preferred height plus 4 px, which leaves the column's spare
    // height to the editor area. On a narrow page the tools scroll sideways instead of wrapping.
    _toolbar->setFixedHeight(bar->sizeHint().height() + 4);
    return _toolbar;
}

// The tooltip set in buildToolbar doubles as the key and is compared exactly, so rewording one
// there changes what callers must pass. An unknown text gives null.
IconButton *ProjectDocumentScreen::tool(const QString &tooltip) const {
    for (IconButton *button : _tools) {
        if (button->toolTip() == tooltip) return button;
    }
    return nullptr;
}

// ---------------------------------------------------------------- state

bool ProjectDocumentScreen::editable() const { return _draft->editable() && !_uploading && !_filling; }

// Open for either of two reasons: a slash command found at the caret (_slashStart of 0 or more) or
// the toolbar's toggle. A lock closes it without clearing either, so the palette comes back with
// the same query when typing is allowed again.
bool ProjectDocumentScreen::paletteOpen() const { return editable() && (_slashStart >= 0 || _paletteForced); }

std::vector<project_document_palette::Command> ProjectDocumentScreen::commands() const {
    return project_document_palette::matching(_query);
}

// One label serves three sources, in order of weight: a failed load, upload or review read hides
// the draft's own error, and that hides the note about recovered edits.
QString ProjectDocumentScreen::message() const {
    if (_loadError) return api::errorText(_loadError);
    if (_draft->hasError()) return _draft->error();
    if (_draft->restored()) return QString::fromUtf8(kRecovered);
    return {};
}

// _closeAllowed is set once closeDocument has settled what happens to the edits; it lets the pop
// through although the draft may still be dirty. Otherwise a running upload, a running save,
// unsaved edits or an unconfirmed save holds the page.
bool ProjectDocumentScreen::closeAllowed() const {
    if (_closeAllowed) return true;
    return !_uploading && !_draft->saving() && !_draft->dirty() && !_draft->hasPendingSave();
}

void ProjectDocumentScreen::refresh() {
    const ProjectDocumentDraft &draft = *_draft;
    const bool canType = editable();
    // A save that is pending while none is running had no confirmed outcome, so the button offers
    // the retry instead of the draft's status.
    const bool held = draft.hasPendingSave() && !draft.saving();
    _save->setText(held ? QString::fromUtf8(kRetrySave) : draft.status());
    _save->setGlyph(!draft.dirty() && !draft.hasPendingSave() ? icons::kCheckmark : icons::kSave);
    // A conflict disables saving until the user has chosen a copy through the review button, which
    // is shown for as long as the conflict lasts.
    _save->setEnabled(canType && !draft.saving() && !draft.conflict());
    _save->setAccessibleName(_save->text());
    _progress->setVisible(_firstLoad || _filling || draft.saving());

    _uploadCard->setVisible(_upload.has_value());
    if (_upload) _uploadCard->setProgress(*_upload);

    const QString text = message();
    _message->setText(text);
    _message->setVisible(!text.isEmpty());
    _review->setVisible(draft.conflict());

    _title->setEnabled(canType);
    // Without the right to edit the whole strip disappears; during an upload or a fill it stays in
    // place with its buttons disabled, so the page does not jump.
    _toolbar->setVisible(draft.ready() && draft.canEdit());
    for (IconButton *button : _tools) button->setEnabled(canType);
    _editor->setReadOnly(!canType);
    _palette->setCommandsEnabled(canType);
    placePalette();
}

// ---------------------------------------------------------------- loading

QCoro::Task<> ProjectDocumentScreen::load(bool discard) {
    // A running save or a closed session makes this a no-op that leaves the flags and the text as
    // they are. With discard set, local edits are given up before the read and no recovery record
    // is asked for, so what is loaded is the workspace's copy alone.
    if (_draft->saving() || _session.isClosed()) co_return;
    QPointer self(this);
    // While this is set, titleChanged, bodyChanged and selectionChanged return at once. Without
    // it, the signals caused by filling the editor would reach the draft as the user's edits.
    _loading = true;
    refresh();
    std::exception_ptr failure;
    try {
        if (discard) co_await _draft->discard();
        if (!self) co_return;
        const Json reply = co_await _document.read();
        if (!self) co_return;
        std::optional<Json> record;
        if (!discard) record = co_await _draft->recovery();
        if (!self) co_return;
        if (!_session.isClosed()) {
            const Json document = JsonValues(reply).obj("document");
            // A long document takes a good part of a second to parse and read into lines: never on
            // this thread.
            std::vector<delta::Line> lines =
                co_await project_document::projectDocumentLinesLater(JsonValues(document).text("content"));
            if (!self) co_return;
            // It goes into the editor a part per turn, read-only until it is all in.
            _filling = true;
            refresh();
            // A later load that replaced this fill finishes the screen's state itself.
            if (!co_await _editor->fillLines(std::move(lines)) || !self) co_return;
            // The baseline of an unchanged body is what the editor makes of it, so opening a
            // document never makes it dirty.
            _draft->initialize(document, JsonValues(reply).flag("can_edit"), _editor->deltaText(),
                                discard ? std::optional<Json>() : record);
            // Follows initialize because the draft decides which title applies, the workspace's or
            // a recovered one.
            _title->setText(_draft->title());
            // The recovered body goes in as a second fill, after the baseline was taken from the
            // workspace's body. Filled first, it would itself become the baseline and no longer
            // count as a change.
            if (_draft->restored()) {
                std::vector<delta::Line> restored = co_await project_document::deltaLinesLater(_draft->delta());
                if (!self) co_return;
                if (!co_await _editor->fillLines(std::move(restored)) || !self) co_return;
            }
            _filling = false;
            QTextCursor start(_editor->document());
            start.setPosition(0);
            _editor->setTextCursor(start);
            _loadError = nullptr;
        }
    } catch (...) {
        // Kept for the common end below, so that a failed load also lifts the locks and shows its
        // message. The screen is tested again there, since a wait can end in an exception after
        // the page has gone.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) _loadError = failure;
    _loading = false;
    // Cleared here as well as after the fill: an exception on the way would otherwise leave the
    // editor read-only.
    _filling = false;
    // Only the first load moves the focus, and only if it succeeded on a visible page; a reload
    // leaves the user where they are. If the page is not shown yet, showEvent places the focus
    // later.
    const bool first = _firstLoad;
    _firstLoad = false;
    refresh();
    if (first && !failure && isVisible()) {
        // The user types where the document needs it: an untitled one at its title, else its body.
        if (_title->text().trimmed().isEmpty()) {
            if (QWidget *field = _title->field()) field->setFocus(Qt::OtherFocusReason);
        } else {
            _editor->setFocus(Qt::OtherFocusReason);
        }
    }
}

// ---------------------------------------------------------------- edits

void ProjectDocumentScreen::titleChanged() {
    // Before initialize has run, the draft has no baseline to compare the title with.
    if (_loading || !_draft->ready()) return;
    handOver();
}

void ProjectDocumentScreen::bodyChanged() {
    if (_loading || !_draft->ready()) return;
    // The draft gets the edit before detectSlash, whose closing refresh then already shows the new
    // save status.
    handOver();
    detectSlash();
}

void ProjectDocumentScreen::selectionChanged() {
    if (_loading || !_draft->ready()) return;
    // A caret move changes neither title nor body: only the slash command can change.
    detectSlash();
}

void ProjectDocumentScreen::handOver() {
    // Drops changes made while the screen is locked. insertFiles changes the body under that same
    // lock, so it calls handBodyOver directly.
    if (!editable()) return;
    handBodyOver();
}

void ProjectDocumentScreen::handBodyOver() {
    // Both texts come from the editor's per-block cache: a keystroke reads and writes its own
    // block again, not the document.
    std::string body = _editor->deltaText();
    QString title = _title->text();
    // Formatting that changes nothing in the delta (and the title's own echo) needs no HTML.
    if (title == _draft->title() && body == _draft->delta()) return;
    _draft->update(std::move(title), std::move(body), _editor->deltaHtml());
}

// Derives the slash state afresh from the text before the caret. Take a first line "Intro", so the
// second starts at 6, and "/he" typed there: the caret is at 9, the token is 3 long, start is 6,
// the key is "6:9" and the query "he", which lists the three headings.
void ProjectDocumentScreen::detectSlash() {
    const QTextCursor cursor = _editor->textCursor();
    const int base = cursor.anchor();
    // The command lies on the caret's line: a "/" after a line break or at the document's start.
    std::optional<int> token;
    if (base >= 0 && base < _editor->document()->characterCount()) {
        const QTextBlock block = _editor->document()->findBlock(base);
        token = project_document_palette::slashToken(block.text().left(base - block.position()));
    }
    if (token && !cursor.hasSelection() && _editor->hasFocus()) {
        const int start = base - *token;
        const QString key = QString::number(start) + u':' + QString::number(base);
        // A dismissed command stays closed only for this exact range. Typing one more character
        // changes the key from "6:9" to "6:10" and opens the palette again.
        if (key != _dismissed) {
            const QTextBlock block = _editor->document()->findBlock(base);
            const QString query = block.text().mid(start - block.position() + 1, *token - 1);
            // A new query lists other commands, so the selection goes back to the first. With the
            // query unchanged, the row picked by the arrows is kept.
            if (query != _query) _selected = 0;
            _query = query;
            _slashStart = start;
            _slashEnd = base;
        }
    } else {
        _slashStart = -1;
        _slashEnd = -1;
        // The dismissal is forgotten only when the line holds no command at all. Losing the focus
        // or selecting text closes the palette too, but a command dismissed earlier stays
        // dismissed afterwards.
        if (!token) _dismissed.clear();
    }
    refresh();
}

void ProjectDocumentScreen::dismissCommands() {
    // Remembers the range before it is cleared. When the palette came from the toolbar this stores
    // "-1:-1", which matches no command, as a real start is 0 or more.
    _dismissed = QString::number(_slashStart) + u':' + QString::number(_slashEnd);
    _slashStart = -1;
    _slashEnd = -1;
    _paletteForced = false;
    refresh();
}

void ProjectDocumentScreen::togglePalette() {
    _paletteForced = !_paletteForced;
    // An empty query lists the whole table, and the selection starts at its first row. The focus
    // then goes to the editor, where key receives the arrows and Enter.
    _query.clear();
    _selected = 0;
    refresh();
    _editor->setFocus(Qt::OtherFocusReason);
}

bool ProjectDocumentScreen::key(QKeyEvent *event) {
    // Answers true for a key the palette has used. Releases, auto-repeats and presses with the
    // palette closed are answered with false and left to the editor.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || !paletteOpen()) return false;
    if (event->key() == Qt::Key_Escape) {
        dismissCommands();
        return true;
    }
    const auto listed = commands();
    // With nothing listed there is no row to move to or run, so only Escape, handled above,
    // belongs to the palette.
    if (listed.empty()) return false;
    const int last = int(listed.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Stops at the first and last row instead of wrapping round.
        _selected = std::clamp(_selected + (event->key() == Qt::Key_Down ? 1 : -1), 0, last);
        refresh();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        async::spawn(runCommand(listed[size_t(std::clamp(_selected, 0, last))].id));
        return true;
    default:
        return false;
    }
}

int ProjectDocumentScreen::heldOffset() const {
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less: an empty document counts 1 and gives 0. With a selection, the anchor makes this the
    // end where the selection began, not where the caret is.
    return std::clamp(_editor->textCursor().anchor(), 0, std::max(0, _editor->document()->characterCount() - 1));
}

void ProjectDocumentScreen::toggleInline(const char *name) {
    if (!editable()) return;
    const Json style = _editor->selectionStyle();
    const bool on = style.contains(name) && style[name] == true;
    // A null value takes the format off and true puts it on. A selection whose style does not
    // report the format as true gets it switched on.
    _editor->format(name, on ? Json(nullptr) : Json(true));
    _editor->setFocus(Qt::OtherFocusReason);
}

void ProjectDocumentScreen::setBlock(const QString &id) {
    if (id == QLatin1String("h1") || id == QLatin1String("h2") || id == QLatin1String("h3")) {
        // The digit after the "h" is the level, so "h2" formats the line with header 2.
        _editor->format(delta::kHeader, id.mid(1).toInt());
    } else if (id == QLatin1String("text")) {
        // Plain text has no format of its own: it is the line with the four block formats taken
        // off.
        for (const char *name : {delta::kHeader, delta::kList, delta::kBlockquote, delta::kCodeBlock}) _editor->format(name, nullptr);
    } else if (id == QLatin1String("bullet")) {
        _editor->format(delta::kList, "bullet");
    } else if (id == QLatin1String("number")) {
        _editor->format(delta::kList, "ordered");
    } else if (id == QLatin1String("quote")) {
        _editor->format(delta::kBlockquote, true);
    } else if (id == QLatin1String("code")) {
        _editor->format(delta::kCodeBlock, true);
    }
}

void ProjectDocumentScreen::insertDivider() {
    _editor->insertEmbed(heldOffset(), project_document::dividerEmbed());
    // Goes in at the caret as it stands after the embed, so the two insertions cannot change
    // places. The line break gives the user a line to go on writing below the divider.
    _editor->insertText(_editor->textCursor().position(), QStringLiteral("\n"));
}

QCoro::Task<> ProjectDocumentScreen::runCommand(QString id) {
    if (!editable()) co_return;
    QPointer self(this);
    // Copied first, because dismissCommands resets both to -1. From the toolbar they are -1
    // already, and then no text is removed below.
    const int start = _slashStart;
    const int end = _slashEnd;
    dismissCommands();
    if (start >= 0) {
        QTextCursor typed(_editor->document());
        // Positions past the last valid one are rejected by QTextCursor, so both ends are held
        // within the document in case it has become shorter than the remembered range.
        typed.setPosition(std::min(start, _editor->document()->characterCount() - 1));
        typed.setPosition(std::min(end, _editor->document()->characterCount() - 1), QTextCursor::KeepAnchor);
        typed.removeSelectedText();
        // Puts the caret where the command was typed. insertDivider and insertFiles take their
        // position from it through heldOffset, and setBlock formats the line it is on.
        _editor->setTextCursor(typed);
    }
    if (id == QLatin1String("divider")) {
        insertDivider();
    } else if (id == QLatin1String("image") || id == QLatin1String("file")) {
        co_await insertFile(id == QLatin1String("image"));
        if (!self) co_return;
    } else {
        setBlock(id);
    }
    _editor->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- palette placement

void ProjectDocumentScreen::schedulePlacement() {
    // Collapses a burst of scroll and resize events into one placement on the next turn of the
    // event loop, after the current event has been dealt with. placePalette checks again whether
    // the palette is still open.
    if (!paletteOpen() || _placementScheduled) return;
    _placementScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before placing, so that a change caused by the placement can schedule another
        // one.
        _placementScheduled = false;
        placePalette();
    });
}

void ProjectDocumentScreen::placePalette() {
    if (!paletteOpen()) {
        _palette->hide();
        return;
    }
    const QSize area = _area->size();
    const QSize size = project_document_palette::size(area, theme::desktopLayout(this));
    if (size.height() <= 0 || size.width() <= 0) {
        _palette->hide();
        return;
    }
    std::optional<QRect> caret;
    // Only a palette opened by typing follows the caret. Opened from the toolbar it gets no
    // rectangle, and offset puts it in the fixed corner.
    if (!_paletteForced && _editor->isVisible() && _editor->viewport()->width() > 0) {
        const QRect rect = _editor->caretRect();
        // caretRect is relative to the editor's viewport while the palette is positioned in _area,
        // hence the mapping.
        caret = QRect(_editor->viewport()->mapTo(_area, rect.topLeft()), rect.size());
    }
    // Sized before present, which reads the height of the visible list when it scrolls the
    // selected row into view.
    _palette->setFixedSize(size);
    _palette->move(project_document_palette::offset(area, size, caret));
    const auto listed = commands();
    _palette->present(listed, listed.empty() ? 0 : std::clamp(_selected, 0, int(listed.size()) - 1));
}

// ---------------------------------------------------------------- links and files

QCoro::Task<> ProjectDocumentScreen::insertLink() {
    if (!editable()) co_return;
    QPointer self(this);
    // Taken before the form opens, since the caret may be elsewhere by the time it closes. It is
    // held within the document once more afterwards, as the text may have changed meanwhile.
    const int base = heldOffset();
    std::vector<ProjectField> fields{
        {.key = QStringLiteral("label"), .label = QStringLiteral("Link text"), .required = true},
        {.key = QStringLiteral("url"), .label = QStringLiteral("Address"), .required = true},
    };
    const QString workspace = _document.workspace();
    // The check captures a copy of the workspace address and nothing of the screen, so it can
    // finish even if the page goes away first.
    project_widgets::ProjectSubmit submit = [workspace](Json values) { return checkedLinkValues(workspace, std::move(values)); };
    project_widgets::ProjectFormOptions options{.button = QStringLiteral("Insert")};
    const std::optional<Json> values =
        co_await project_widgets::projectForm(this, std::move(fields), std::move(submit), QStringLiteral("Insert link"), std::move(options));
    if (!self || !values || !editable()) co_return;
    const QString label = JsonValues(*values).text("label");
    const QString address = JsonValues(*values).text("url");
    const int at = std::clamp(base, 0, std::max(0, _editor->document()->characterCount() - 1));
    _editor->insertText(at, label);
    // The caret after insertText marks the end of the label: "Docs" inserted at 10 ends at 14, and
    // 10 to 14 is selected to receive the link. Afterwards the selection is collapsed to 14, so
    // the next insertion does not replace the label.
    const int end = _editor->textCursor().position();
    QTextCursor range(_editor->document());
    range.setPosition(at);
    range.setPosition(end, QTextCursor::KeepAnchor);
    _editor->setTextCursor(range);
    // The address as typed: a relative one stays relative and resolves wherever it is opened.
    _editor->format(delta::kLink, address.toStdString());
    range.setPosition(end);
    _editor->setTextCursor(range);
    _editor->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ProjectDocumentScreen::insertFile(bool imageOnly) {
    if (!editable()) co_return;
    QPointer self(this);
    const QStringList paths = pickDocumentFiles(this, imageOnly);
    // The dialog runs an event loop of its own, in which the page can close or lose its right to
    // edit, so both are tested again after it.
    if (!self || paths.isEmpty() || !editable()) co_return;
    co_await insertFiles(paths);
}

QCoro::Task<> ProjectDocumentScreen::insertFiles(QStringList paths) {
    QPointer self(this);
    // Paired with suspend(false) at the end. The body below leaves the loop with break or an
    // exception rather than a return, so that the end runs; the returns are for a screen that no
    // longer exists.
    _draft->suspend(true);
    // Makes editable false, which turns the editor read-only and disables the tools, and makes the
    // close guard refuse until the upload is over.
    _uploading = true;
    refresh();
    const std::optional<int64_t> limit = project_task_rules::uploadLimit(_session.me());
    const QString workspace = _document.workspace();
    std::exception_ptr failure;
    try {
        // Every size is checked before a byte is read, so a huge file never lands in memory.
        const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
        if (!self) co_return;
        if (const auto fault = picked_files::check(files, {.perFile = limit})) throw FormatException(*fault);
        for (const picked_files::PickedFile &file : files) {
            // Losing the session or the right to edit stops the remaining files. Those already
            // inserted stay in the document.
            if (_session.isClosed() || !_draft->canEdit()) break;
            const std::optional<QByteArray> bytes = co_await QtConcurrent::run(picked_files::read, file.path, file.size);
            if (!self) co_return;
            if (!bytes) throw FormatException(picked_files::unreadable(file.name));
            _upload = FileUploadProgress(file.name, file.size, QStringLiteral("Processing file…"));
            refresh();
            std::function<void(qint64, qint64)> progress = [self](qint64 sent, qint64) {
                // Progress may still be reported after the screen has gone or the upload has been
                // reset, so both are tested before the card is touched.
                if (!self || !self->_upload) return;
                self->_upload->update(sent);
                self->_uploadCard->setProgress(*self->_upload);
            };
            const Json reply = co_await _document.upload(file.name, *bytes, std::move(progress));
            if (!self) co_return;
            // Tested again because the right to edit may have gone during the upload; the file is
            // then not put into the document.
            if (_session.isClosed() || !_draft->canEdit()) break;
            const QString url = JsonValues(reply).text("url");
            std::optional<QUrl> resolved;
            try {
                resolved = api::attachmentUri(url, workspace);
            } catch (const FormatException &) {
                resolved.reset();
            }
            if (!resolved) throw FormatException(QString::fromLatin1(kNoFileLink));
            // Read anew for each file, because the one before has moved the caret: a file linked
            // by name leaves it just behind that name.
            const int at = heldOffset();
            if (JsonValues(reply).text("mime").startsWith(QLatin1String("image/"))) {
                // The resolved address: the editor shows only absolute https pictures, and a
                // relative one would be kept as retained content instead of the picture.
                Json image = Json::object();
                image["image"] = resolved->toString(QUrl::FullyEncoded).toStdString();
                _editor->insertEmbed(at, image);
            } else {
                // A file that is not an image becomes its name as linked text. The link keeps the
                // address as the reply gave it, unlike the picture above; the resolved form served
                // only to check it.
                _editor->insertText(at, file.name);
                const int end = _editor->textCursor().position();
                QTextCursor range(_editor->document());
                range.setPosition(at);
                range.setPosition(end, QTextCursor::KeepAnchor);
                _editor->setTextCursor(range);
                _editor->format(delta::kLink, url.toStdString());
                range.setPosition(end);
                _editor->setTextCursor(range);
            }
            // The editor's own change listener does not pass edits on while uploading.
            handBodyOver();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // A refused upload also ends editing here, and the refresh below then makes the page
        // read-only. Other failures only show their message, and the files inserted before them
        // remain.
        if (refusedUpload(failure)) _draft->setCanEdit(false);
        _loadError = failure;
    }
    // The locks are lifted before refresh, which would otherwise leave the editor read-only and
    // the upload card on show.
    _uploading = false;
    _upload.reset();
    _draft->suspend(false);
    refresh();
}

// ---------------------------------------------------------------- conflict review

QCoro::Task<> ProjectDocumentScreen::reviewConflict() {
    QPointer self(this);
    Json reply;
    QString text;
    try {
        reply = co_await _document.read();
        if (!self || _session.isClosed()) co_return;
        const QString content = JsonValues(JsonValues(reply).obj("document")).text("content");
        const Json body = co_await project_document::projectDocumentFromHtmlLater(content);
        if (!self) co_return;
        // The review shows the words only; formatting is left out of the comparison.
        text = delta::plainText(body);
    } catch (...) {
        if (!self) co_return;
        _loadError = std::current_exception();
        refresh();
        co_return;
    }
    const QString title = JsonValues(JsonValues(reply).obj("document")).text("title");
    const bool canEdit = JsonValues(reply).flag("can_edit");
    // Captures copies, because the modal builds its page while this coroutine is suspended.
    const std::function<QWidget *()> builder = [title, text, canEdit]() -> QWidget * {
        return new ProjectDocumentReview(title, text, canEdit);
    };
    navigation::ModalOptions size{.width = 760, .height = 660};
    const std::optional<QString> choice = co_await navigation::showOrvelModal<QString>(this, builder, size);
    // Closing the modal without a choice leaves the conflict as it was, and the review button
    // stays on the page.
    if (!self || !choice) co_return;
    if (*choice == QLatin1String(ProjectDocumentReview::kUseWorkspace)) {
        co_await load(true);
    } else if (*choice == QLatin1String(ProjectDocumentReview::kKeepMine)) {
        // Passes on the very reply the user has just compared with, not a fresh read, so the
        // decision applies to the copy that was on show.
        _draft->keepLocal(reply);
    }
}

// ---------------------------------------------------------------- closing

void ProjectDocumentScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Done on show rather than in the constructor, because the sheet can be found only once the
    // page sits inside it.
    guardClose();
    // Covers a page whose first load ended before it was visible, when load left the focus alone.
    // _focused keeps later shows from moving it again.
    if (!_focused && !_firstLoad) {
        _focused = true;
        _editor->setFocus(Qt::OtherFocusReason);
    }
}

void ProjectDocumentScreen::guardClose() {
    if (_guarded) return;
    ModalSheet *sheet = ModalSheet::of(this);
    // Without a sheet _guarded stays false, so the next show tries again.
    if (!sheet) return;
    _guarded = true;
    QPointer self(this);
    // Escape, the bar's "Close" and a back request come here: they leave at once only when nothing
    // would be lost, else they become the close with its final save.
    sheet->navigator()->setPopGuard([self] {
        if (!self || self->closeAllowed()) return true;
        // During an upload the request is simply refused. Otherwise the pop is turned down for now
        // and closeDocument pops later by itself, because the guard has to answer at once while a
        // save takes time.
        if (!self->_uploading) async::spawn(self->closeDocument());
        return false;
    });
}

QCoro::Task<> ProjectDocumentScreen::closeDocument() {
    if (closeAllowed()) {
        finishClose();
        co_return;
    }
    // _closing keeps a second Escape from starting another close while the first still waits for
    // the save or for the user's answer. The ways back to the page below reset it, so closing can
    // be tried again.
    if (_uploading || _closing) co_return;
    QPointer self(this);
    _closing = true;
    co_await _draft->save();
    if (!self) co_return;
    // The device copy has to be settled as well before editsAtRisk is asked, as its answer depends
    // on whether the edits were stored there.
    co_await _draft->writesSettled();
    if (!self) co_return;
    // Held only while the edits would be lost: neither confirmed by the workspace nor on the device.
    if (_draft->editsAtRisk()) {
        _closing = false;
        theme::showError(this, QString::fromUtf8(kNotStored));
        co_return;
    }
    // The edits are stored on the device here but not confirmed by the workspace, so the user
    // decides whether that is enough to leave.
    if (_draft->dirty() || _draft->hasPendingSave()) {
        const bool keep = co_await project_widgets::projectConfirm(
            this, QStringLiteral("Keep changes on this device?"),
            QStringLiteral("The workspace save is not confirmed. Your edits will be available when you reopen this document on "
                           "this device."),
            QStringLiteral("Keep and close"));
        if (!self) co_return;
        if (!keep) {
            _closing = false;
            co_return;
        }
    }
    _closing = false;
    // Must come before finishClose: its pop runs the guard, which would otherwise see a draft that
    // is still dirty, refuse and start closing again.
    _closeAllowed = true;
    finishClose();
}

void ProjectDocumentScreen::finishClose() {
    // Emitted before the pop, while the screen is certain to exist for its receivers.
    Q_EMIT closed();
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop()) navigator->pop();
}

bool ProjectDocumentScreen::eventFilter(QObject *watched, QEvent *event) {
    // Both filters only watch: the base class's answer is returned, so the events go on to their
    // widgets. A resize is placed on the next turn, when the area's layout has caught up.
    if (watched == _area && event->type() == QEvent::Resize) schedulePlacement();
    if (watched == _editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) refresh();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- opening

namespace project_documents {

QCoro::Task<> openProjectDocument(QWidget *context, Session &session, int64_t projectId, int64_t documentId) {
    // The builder captures a pointer by value instead of a reference to this coroutine's
    // parameter. The session itself must outlive the modal, since the screen keeps a reference to
    // it.
    Session *account = &session;
    const std::function<QWidget *()> builder = [account, projectId, documentId]() -> QWidget * {
        return new ProjectDocumentScreen(*account, projectId, documentId);
    };
    // Larger than the default sheet: a document is read and written at page width.
    co_await navigation::showOrvelModalAny(context, builder, {.width = kSheetWidth, .height = kSheetHeight});
}

} // namespace project_documents

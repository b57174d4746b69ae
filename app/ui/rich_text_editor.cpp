/*
 * Shows a delta as an editable document and answers for it as JSON, text or HTML. Content enters
 * through setDelta in one go or through fillLines in timed parts; both raise _fillGeneration,
 * which is how a suspended fill learns that it was replaced. Reading goes the other way through
 * the cache, which keeps results per block. Edits from keys, paste and format() act on
 * QTextCursors, and the document's own change signal becomes deltaChanged. Undo is off during a
 * fill, and whoever ends the fill puts the saved setting back.
 */
#include "ui/rich_text_editor.h"

#include "core/base/async.h"
#include "core/richtext/delta.h"
#include "ui/rich_text_document.h"
#include "ui/rich_text_embed.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <chrono>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A screenful or more of lines goes in before the first paint; then each part takes about this
// long, its layout and its reading into the cache included, leaving the rest of the frame. How many
// lines fit is learnt from the parts before: a line's layout costs far more than its loading, and
// differs with the machine and the text.
constexpr int kFirstFillLines = 48;
// Checked by the loader between lines, and also the target that nextFillPartLines aims the
// following part at.
constexpr std::chrono::milliseconds kFillPartBudget{6};
constexpr int kMostFillLines = 4096;

// The lines the next part may take, from what the last part took and how long it ran.
int nextFillPartLines(int lines, qint64 elapsedNs) {
    const qint64 budget = std::chrono::nanoseconds(kFillPartBudget).count();
    // Too quick to measure: double the allowance, which also avoids dividing by zero.
    if (elapsedNs <= 0) return std::min(lines * 2, kMostFillLines);
    // Grows at most twofold a part, so one quick part does not let the next overrun its budget.
    const qint64 fitting = qint64(lines) * budget / elapsedNs;
    // With a 6 ms budget, 48 lines in 12 ms give 24 next; 48 lines in 1 ms would give 288 but are
    // held to 96. One line taking 20 ms gives 0, raised to 1 so that the fill still advances. A
    // part the loader cut short has used up its budget, so its allowance does not grow.
    return int(std::clamp<qint64>(fitting, 1, std::min<qint64>(qint64(lines) * 2, kMostFillLines)));
}

// The keys both maps hold with the same value.
Json common(const Json &a, const Json &b) {
    // {bold: true, link: "a"} and {bold: true, link: "b"} leave {bold: true}: a key with differing
    // values is dropped, not merged. Folding this over a selection leaves what holds everywhere.
    Json out = Json::object();
    for (const auto &[key, value] : a.items()) {
        const auto it = b.find(key);
        if (it != b.end() && *it == value) out[key] = value;
    }
    return out;
}

} // namespace

RichTextEditor::RichTextEditor(QWidget *parent)
    : QTextEdit(parent), _embeds(new RichTextEmbedObject(this)), _cache(new rich_text_document::DeltaCache(document())) {
    setAcceptRichText(false);
    _embeds->setPalette(palette());
    // The layout finds the drawer of an object character by its object type, so this must be the
    // type that embeds are inserted with.
    document()->documentLayout()->registerHandler(rich_text_document::kEmbedObject, _embeds);
    connect(document(), &QTextDocument::contentsChanged, this, &RichTextEditor::deltaChanged);
    // Text typed after an embed takes the embed's marks, never its object.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat &format) {
        // Setting the format raises this signal again; the second time the format is no embed, so
        // it ends there.
        if (rich_text_document::isEmbed(format)) setCurrentCharFormat(rich_text_document::textFormat(format));
    });
}

RichTextEditor::~RichTextEditor() = default;

void RichTextEditor::setDelta(const Json &delta) {
    // A fill waiting for its next turn compares this number when it resumes, and then stops
    // without touching the new content.
    ++_fillGeneration;
    if (_filling) {
        _filling = false;
        // The replaced fill returns without restoring undo, so it is done here, before the load.
        document()->setUndoRedoEnabled(_undoBeforeFill);
    }
    rich_text_document::load(*document(), delta);
    setCurrentCharFormat(rich_text_document::textFormat(textCursor().charFormat()));
}

QCoro::Task<bool> RichTextEditor::fillDelta(Json delta) {
    // Not a coroutine itself: normalizing and splitting run in full on the calling thread before
    // the first part goes in.
    return fillLines(delta::lines(delta::normalize(delta)));
}

QCoro::Task<bool> RichTextEditor::fillLines(std::vector<delta::Line> lines) {
    QPointer self(this);
    const uint64_t generation = ++_fillGeneration;
    // Only the first of overlapping fills saves the setting. A fill that replaces a suspended one
    // would otherwise save the "off" set below, and undo would stay off for good.
    if (!_filling) _undoBeforeFill = document()->isUndoRedoEnabled();
    _filling = true;
    // Qt also clears the undo stack here, so no earlier step can be undone into the loaded text.
    document()->setUndoRedoEnabled(false);
    rich_text_document::DeltaLoader loader(*document(), std::move(lines));
    int partLines = kFirstFillLines;
    // The task runs at once up to its first co_await, so the first screenful is in the document
    // when the call returns, and a short delta is complete by then.
    for (bool first = true;; first = false) {
        QElapsedTimer part;
        part.start();
        // The new part starts in the last block (a new line splits it), which is read again.
        const int from = document()->lastBlock().position();
        // The first part fills the first screen whatever it costs; the parts after keep to the budget.
        const bool more = first ? loader.step(partLines) : loader.step(partLines, kFillPartBudget);
        // Done before the time is read, so that the next part's size allows for the reading as
        // well as the loading.
        _cache->prepare(from);
        if (!more) break;
        partLines = nextFillPartLines(partLines, part.nsecsElapsed());
        co_await async::nextTurn();
        // The editor may have been destroyed during the wait, so self is tested before the member
        // is read. The flags stay untouched, because they now belong to whatever raised the
        // generation.
        if (!self || generation != _fillGeneration) co_return false;
    }
    _filling = false;
    document()->setUndoRedoEnabled(_undoBeforeFill);
    setCurrentCharFormat(rich_text_document::textFormat(textCursor().charFormat()));
    co_return true;
}

Json RichTextEditor::delta() const { return _cache->delta(); }

std::string RichTextEditor::deltaText() const { return _cache->deltaText(); }

std::string RichTextEditor::deltaHtml() const { return _cache->html(); }

void RichTextEditor::setLineHtmlWriter(LineHtmlWriter writer, delta_html::Preset preset) {
    _cache->setHtmlWriter(std::move(writer), preset);
}

QString RichTextEditor::plainText() const {
    // The raw text keeps non-breaking spaces, which toPlainText would turn into ordinary ones.
    // Since object characters are dropped, indexes into the result differ from document offsets
    // after an embed: in "a", embed, "b", the "b" is at offset 2 but index 1.
    QString text = document()->toRawText();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// characterCount includes the final paragraph separator, so the last caret position is one less:
// "abc" counts 4 and allows 0 to 3, and an empty document counts 1 and allows only 0.
int RichTextEditor::heldOffset(int offset) const { return std::clamp(offset, 0, document()->characterCount() - 1); }

void RichTextEditor::insertText(int offset, const QString &text) {
    QTextCursor cursor(document());
    cursor.setPosition(heldOffset(offset));
    // A fresh cursor has no selection, so nothing is replaced; the text takes the marks found at
    // the offset, not those pending at the caret.
    cursor.insertText(delta::cleanText(text), rich_text_document::textFormat(cursor.charFormat()));
    setTextCursor(cursor);
}

void RichTextEditor::insertEmbed(int offset, const Json &embed) {
    QTextCursor cursor(document());
    cursor.setPosition(heldOffset(offset));
    rich_text_document::insertEmbed(cursor, embed);
    setTextCursor(cursor);
}

QRect RichTextEditor::caretRect() const { return cursorRect(textCursor()); }

Json RichTextEditor::selectionStyle() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    Json style;
    if (!cursor.hasSelection()) {
        // The current format includes marks that format() set at the caret and that no character
        // carries yet.
        style = rich_text_document::inlineAttributes(currentCharFormat());
    } else {
        bool first = true;
        for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Both ranges are half-open: for a selection from 3 to 7, a fragment from 0 to 3
                // only touches it and is skipped.
                if (!fragment.isValid() || fragment.position() >= end || fragment.position() + fragment.length() <= start) continue;
                const Json attributes = rich_text_document::inlineAttributes(fragment.charFormat());
                // The first fragment is the starting value; intersecting with an empty object
                // would always give an empty one.
                style = first ? attributes : common(style, attributes);
                first = false;
            }
        }
        // A selection of line breaks alone meets no fragment, and style must still be an object
        // for the merge below.
        if (first) style = Json::object();
    }
    Json lines;
    bool first = true;
    // A line counts even if the selection ends at its very start. format() picks its lines the
    // same way, so the style shown is that of the lines a block attribute would change.
    const QTextBlock last = document()->findBlock(end);
    for (QTextBlock block = document()->findBlock(start); block.isValid(); block = block.next()) {
        const Json attributes = rich_text_document::blockAttributes(block);
        lines = first ? attributes : common(lines, attributes);
        first = false;
        if (block == last) break;
    }
    for (const auto &[key, value] : lines.items()) style[key] = value;
    return style;
}

void RichTextEditor::format(const std::string &name, const Json &value) {
    QTextCursor cursor = textCursor();
    if (delta::isBlockAttribute(name)) {
        // One edit block makes the change to several lines a single undo step.
        cursor.beginEditBlock();
        const QTextBlock last = document()->findBlock(cursor.selectionEnd());
        for (QTextBlock block = document()->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
            QTextCursor line(block);
            rich_text_document::setBlock(line, name, value);
            if (block == last) break;
        }
        cursor.endEditBlock();
        return;
    }
    // A name that is neither a block nor an inline attribute changes nothing.
    if (!delta::isInlineAttribute(name)) return;
    if (!cursor.hasSelection()) {
        QTextCharFormat pending = rich_text_document::textFormat(currentCharFormat());
        rich_text_document::setInline(pending, name, value);
        setCurrentCharFormat(pending);
        return;
    }
    // The ranges first: changing a format splits the fragments being walked.
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    std::vector<std::tuple<int, int, QTextCharFormat>> changes;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            // Clipped to the selection: 3 to 7 over a fragment from 0 to 5 changes 3 to 5 only.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            QTextCharFormat changed = fragment.charFormat();
            rich_text_document::setInline(changed, name, value);
            changes.emplace_back(from, to, changed);
        }
    }
    cursor.beginEditBlock();
    for (const auto &[from, to, changed] : changes) {
        QTextCursor range(document());
        range.setPosition(from);
        range.setPosition(to, QTextCursor::KeepAnchor);
        // This replaces the whole format, so each range gets a copy of its own fragment's format:
        // other marks, and an embed's object and JSON, survive. Formatting moves no text, so the
        // positions collected above still hold.
        range.setCharFormat(changed);
    }
    cursor.endEditBlock();
}

void RichTextEditor::setKeyHook(std::function<bool(QKeyEvent *)> hook) { _keyHook = std::move(hook); }

void RichTextEditor::setPasteHook(std::function<bool()> hook) { _pasteHook = std::move(hook); }

void RichTextEditor::setEmbedBuilder(std::shared_ptr<const RichTextEmbedBuilder> builder) {
    _embeds->setBuilder(std::move(builder));
    // The embed object knows its document only once the layout has called it, so the new builder's
    // sizes are asked for here whether or not that has happened.
    document()->markContentsDirty(0, document()->characterCount());
}

void RichTextEditor::newLine() {
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    cursor.beginEditBlock();
    if (block.textList() && block.text().isEmpty() && !cursor.hasSelection()) {
        // Enter on an empty item ends the list.
        rich_text_document::setBlock(cursor, delta::kList, nullptr);
    } else {
        cursor.removeSelectedText();
        // Copying the block format carries list, quote and code on to the new line. The character
        // format is read after the removal, when the cursor is at its final place.
        cursor.insertBlock(cursor.blockFormat(), rich_text_document::textFormat(cursor.charFormat()));
        // The cursor is in the new block by now, so the line above keeps its heading.
        if (cursor.blockFormat().headingLevel() > 0) rich_text_document::setBlock(cursor, delta::kHeader, nullptr);
    }
    cursor.endEditBlock();
    // textCursor() gave a copy; the visible caret moves only when it is set back.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void RichTextEditor::keyPressEvent(QKeyEvent *event) {
    if (_keyHook && _keyHook(event)) {
        event->accept();
        return;
    }
    // Shift is not among the modifiers below, so Shift+Enter also starts a new block instead of
    // the line separator QTextEdit would insert.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With Control, Alt or Meta it is a shortcut of the screen (send), never a new line.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            event->ignore();
            return;
        }
        if (isReadOnly()) return;
        newLine();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool RichTextEditor::canInsertFromMimeData(const QMimeData *source) const {
    // Files and pictures can be taken only by the hook; without one, a clipboard holding nothing
    // else is refused.
    return source->hasText() || (_pasteHook && (source->hasUrls() || source->hasImage()));
}

void RichTextEditor::insertFromMimeData(const QMimeData *source) {
    if (isReadOnly()) return;
    if (_pasteHook && _pasteHook()) return;
    const QString text = delta::cleanText(source->text());
    // Checked before the insertion, which would otherwise delete the selection and put nothing in
    // its place.
    if (text.isEmpty()) return;
    QTextCursor cursor = textCursor();
    // Uses the editor's current format, not the cursor's, so marks chosen at the caret apply to
    // pasted text too.
    cursor.insertText(text, rich_text_document::textFormat(currentCharFormat()));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void RichTextEditor::changeEvent(QEvent *event) {
    // The embed object draws from its own copy of the palette, which goes stale unless it is
    // renewed here.
    if (event->type() == QEvent::PaletteChange) _embeds->setPalette(palette());
    QTextEdit::changeEvent(event);
}

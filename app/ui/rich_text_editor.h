#pragma once
// The rich-text editor of mail and project documents: a QTextEdit whose document is a delta
// (ui/rich_text_document.h), with the few operations those screens use.
//
// Pasting never interprets HTML: a paste hook (files to attach) is asked first, and when it does
// not take the paste, the clipboard's plain text is inserted, without the embed character or
// control characters (tab and line breaks stay). A key hook sees every key before the editor does.
// Enter continues a list and ends it on an empty item; a heading does not continue into the next
// line.

#include "core/base/json.h"
#include "core/richtext/delta.h"
#include "core/richtext/delta_to_html.h"

#include <QTextEdit>
#include <cstdint>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class RichTextEmbedBuilder;
class RichTextEmbedObject;
namespace rich_text_document {
class DeltaCache;
}

class RichTextEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextEditor(QWidget *parent = nullptr);
    ~RichTextEditor() override;

    // Replaces the content (read leniently, never failing); not an undo step. Ends a fill.
    void setDelta(const Json &delta);
    // The same for a long document, a part per turn of the event loop: the first screenful at
    // once, then parts of a few milliseconds, each read into the delta cache as it goes in, so the
    // window paints and answers meanwhile and the first edit afterwards reads only what it changed.
    // The caller keeps the editor read-only until it completes. Answers false when a later fill or
    // setDelta replaced it (or the editor went) before it was done.
    QCoro::Task<bool> fillDelta(Json delta);
    // fillDelta with the lines of a canonical delta, read already (delta::lines of delta::normalize),
    // so that a long document's reading runs on a worker and not here.
    QCoro::Task<bool> fillLines(std::vector<delta::Line> lines);
    bool filling() const { return _filling; }
    // The content as a canonical delta; the same document gives the same JSON text.
    Json delta() const;
    // delta::jsonText(delta()), from the blocks' kept texts: only changed blocks are read again.
    std::string deltaText() const;
    // The content as HTML, written a line at a time by the line writer (by default
    // delta_html::lineHtml in the default preset) and kept per block like the delta.
    std::string deltaHtml() const;
    using LineHtmlWriter = std::function<std::vector<delta_html::LineHtml>(const delta::Line &)>;
    void setLineHtmlWriter(LineHtmlWriter writer, delta_html::Preset preset = delta_html::Preset::Default);
    // The text; embeds give none.
    QString plainText() const;

    // Both at a document offset, held within the document; the caret goes after what was inserted.
    void insertText(int offset, const QString &text);
    void insertEmbed(int offset, const Json &embed);

    // Where the caret is drawn, in viewport coordinates.
    QRect caretRect() const;
    // The attributes that hold over the whole selection (for a caret, those that typing would get),
    // with the attributes of the lines it touches.
    Json selectionStyle() const;
    // Sets an attribute on the selection: an inline one over the selected text (at a caret, on
    // what is typed next), a block one on every line the selection touches. Null removes it.
    void format(const std::string &name, const Json &value);

    // Answers true when it took the key (the editor then ignores it).
    void setKeyHook(std::function<bool(QKeyEvent *)> hook);
    // Asked before every paste or drop; answers true when it took it.
    void setPasteHook(std::function<bool()> hook);
    void setEmbedBuilder(std::shared_ptr<const RichTextEmbedBuilder> builder);

Q_SIGNALS:
    // The content changed (text or formatting), not only the selection.
    void deltaChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void changeEvent(QEvent *event) override;

private:
    void newLine();
    int heldOffset(int offset) const;

    std::function<bool(QKeyEvent *)> _keyHook;
    std::function<bool()> _pasteHook;
    RichTextEmbedObject *_embeds;
    rich_text_document::DeltaCache *_cache;
    uint64_t _fillGeneration = 0;
    bool _filling = false;
    bool _undoBeforeFill = true;
};

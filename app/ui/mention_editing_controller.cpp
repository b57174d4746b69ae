/*
 * Colours the names given by a callback wherever composer_editing finds them as mentions in a
 * block of the editor's text. The ranges are offsets within that block, as setFormat() expects, so
 * a mention is matched inside one paragraph at a time.
 */
#include "ui/mention_editing_controller.h"

#include "core/base/composer_editing.h"
#include "ui/theme.h"

#include <QPlainTextEdit>
#include <QTextLayout>

MentionEditingController::MentionEditingController(QPlainTextEdit *editor, Names names)
    : QSyntaxHighlighter(editor->document()), _editor(editor), _names(std::move(names)) {
    setParent(editor);
}

void MentionEditingController::highlightBlock(const QString &text) {
    // An input method's composition is shown as the method draws it.
    if (const QTextLayout *layout = currentBlock().layout(); layout && !layout->preeditAreaText().isEmpty()) return;
    const QStringList names = _names ? _names() : QStringList();
    // Without a callback or names the block keeps its plain format.
    if (names.isEmpty()) return;
    const auto &t = theme::of(_editor);
    QTextCharFormat mention;
    mention.setForeground(t.color(t.colors.primary));
    mention.setFontWeight(600);
    const auto value = composer_editing::EditingValue::at(text, static_cast<int>(text.size()));
    for (const auto &range : composer_editing::mentionRanges(value, names)) setFormat(range.start, range.length, mention);
}

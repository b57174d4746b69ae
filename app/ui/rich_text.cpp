/*
 * Takes the editor's text styles from the theme and writes the paragraph style over a whole
 * document.
 */
#include "ui/rich_text.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace rich_text {

EditorStyles orvelRichTextStyles(const QWidget *context) {
    const auto &t = theme::of(context);
    EditorStyles styles;
    styles.paragraph.size = 14;
    styles.paragraph.height = 1.55;
    styles.paragraph.color = t.color(t.colors.onSurface);
    styles.placeholder = styles.paragraph;
    QColor muted = t.muted();
    muted.setAlphaF(0.65);
    styles.placeholder.color = muted;
    return styles;
}

void apply(const EditorStyles &styles, QTextDocument &document) {
    document.setDefaultFont(theme::font(styles.paragraph));
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setTopMargin(styles.spacingAbove);
    block.setBottomMargin(styles.spacingBelow);
    // A proportional line height is given in percent, so 1.55 becomes 155.
    block.setLineHeight(styles.paragraph.height * 100, QTextBlockFormat::ProportionalHeight);
    // Merged, not set: block properties not named here, such as a heading level or a quote's left
    // margin, stay as they are.
    cursor.mergeBlockFormat(block);
    QTextCharFormat character;
    character.setForeground(styles.paragraph.color);
    cursor.mergeCharFormat(character);
}

} // namespace rich_text

#pragma once
// The text styles of the rich-text editor (project documents, the mail composer), so both edit in
// the application's font and spacing. Only the paragraph and the placeholder are set.

#include "ui/theme.h"

class QWidget;
class QTextDocument;

namespace rich_text {

struct EditorStyles {
    theme::TextStyle paragraph;  // on-surface, 14 px, line height 1.55
    qreal spacingAbove = 0;
    qreal spacingBelow = 8;      // below each block
    theme::TextStyle placeholder; // the paragraph in the muted colour at 65 %
};

// The styles for the theme in force at the context (read again on each redraw, so a theme switch
// changes the colours and keeps the sizes).
EditorStyles orvelRichTextStyles(const QWidget *context);
// Applies the paragraph style to a document: font, colour and block spacing.
void apply(const EditorStyles &styles, QTextDocument &document);

} // namespace rich_text

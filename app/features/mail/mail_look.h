#pragma once
// The look every mail view shares: the canvas and border colours, the compact text button, and
// the one way text that came from outside (a subject, a sender's name, an address, a file name) is
// made safe to draw.
//
// Outside text is always drawn as plain text, never as Qt rich text. Before that, control
// characters are dropped and so are the bidi embedding, override and isolate controls, so that a
// name like "invoice\u202Egpj.exe" reads "invoicegpj.exe" and cannot pose as a picture; a piece of
// outside text set inside a sentence of ours ("To: …") is wrapped in a first-strong isolate, so its
// direction cannot reorder the words around it.

#include <QColor>
#include <QString>

class OrvelButton;
class QLabel;
class QWidget;

namespace mail_look {

// The archive glyph of the icon table (resources/icons/glyphs.txt): the message row's archive
// button and the Archive folder. Only mail names it.
inline constexpr char32_t kArchiveGlyph = 0xF7F1;

// 0xFFF4F5F7 in the light theme, 0xFF191D23 in the dark one.
QColor canvas(const QWidget *context);
// 0xFFE8EAED in the light theme; the theme's outline-variant colour in the dark one (its
// on-surface colour, the scheme's on-background, when that is unset).
QColor border(const QWidget *context);
// The compact text button: on-surface text in the large label style at 12 px, at least 30 × 32,
// 10 px of padding left and right and none above and below.
void styleTextButton(OrvelButton *button);

// The text without control characters and bidi controls (see above).
QString outsideText(const QString &text);
// outsideText for a text of several lines (a message body): line breaks stay ("\r\n" and a lone
// "\r" become "\n") and so do tabs; every other control character goes.
QString outsideLines(const QString &text);
// outsideText wrapped in a first-strong isolate (U+2068 … U+2069); empty stays empty.
QString isolated(const QString &text);
// A label showing outside text: plain text only, the text cleaned.
void setOutsideText(QLabel *label, const QString &text);

} // namespace mail_look

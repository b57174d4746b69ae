/*
 * Supplies the mail views' shared colours and button style, and filters outside text one code
 * point at a time before it is shown.
 */
#include "features/mail/mail_look.h"

#include "ui/buttons.h"
#include "ui/theme.h"

#include <QLabel>

namespace mail_look {

QColor canvas(const QWidget *context) {
    // fromRgba takes the opacity from the top byte, so the leading FF is needed for an opaque
    // colour.
    return theme::of(context).isDark() ? QColor::fromRgba(0xFF191D23) : QColor::fromRgba(0xFFF4F5F7);
}

QColor border(const QWidget *context) {
    const theme::Theme &look = theme::of(context);
    if (!look.isDark()) return QColor::fromRgba(0xFFE8EAED);
    return look.colors.outlineVariant != 0 ? look.outline() : QColor::fromRgba(look.colors.onSurface);
}

void styleTextButton(OrvelButton *button) {
    const theme::Theme &look = theme::of(button);
    button->setForeground(QColor::fromRgba(look.colors.onSurface));
    button->setTextSize(12);
    button->setTextWeight(look.text.labelLarge.weight);
    button->setMinimumButtonSize(QSizeF(30, 32));
    button->setPadding(QMarginsF(10, 0, 10, 0));
}

namespace {

bool dropped(char32_t code) {
    // Bidi embeddings and overrides (LRE, RLE, PDF, LRO, RLO) and isolates (LRI, RLI, FSI, PDI).
    if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) return true;
    // This category includes line breaks and tabs, which is why outsideLines exempts them before
    // asking. Format characters outside the ranges above, such as the zero-width joiner U+200D,
    // are kept.
    return QChar::category(code) == QChar::Other_Control;
}

} // namespace

QString outsideText(const QString &text) {
    QString clean;
    clean.reserve(text.size());
    // Code points, not UTF-16 units, so a character above U+FFFF is tested and copied whole.
    // Nothing replaces a dropped character: "a\nb" becomes "ab".
    const auto codes = text.toUcs4();
    for (const char32_t code : codes) {
        if (dropped(code)) continue;
        clean += QString::fromUcs4(&code, 1);
    }
    return clean;
}

QString outsideLines(const QString &text) {
    QString unified = text;
    // Pairs go first; otherwise "\r\n" would turn into two line breaks.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString clean;
    clean.reserve(unified.size());
    const auto codes = unified.toUcs4();
    for (const char32_t code : codes) {
        if (code != U'\n' && code != U'\t' && dropped(code)) continue;
        clean += QString::fromUcs4(&code, 1);
    }
    return clean;
}

QString isolated(const QString &text) {
    // Cleaning comes before wrapping, because a U+2069 inside the text would close the isolate
    // early.
    const QString clean = outsideText(text);
    if (clean.isEmpty()) return clean;
    return QChar(0x2068) + clean + QChar(0x2069);
}

void setOutsideText(QLabel *label, const QString &text) {
    // Set before the text, so that the label does not guess from the content whether it is rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(outsideText(text));
}

} // namespace mail_look

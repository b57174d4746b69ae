/*
 * Builds the vCard text of a person record and the name of the file that holds it. businessVcard
 * reads the fields, passes each value through vcardEscape, gathers the logical lines in order,
 * then folds each line by itself and ends it with CR LF. Escaping comes before folding, so the
 * bytes that escapes add count towards the line limit. The functions share no state and work from
 * their arguments alone.
 */
#include "core/people/business_card.h"

#include "core/base/api.h"

#include <QStringList>

namespace business_card {

namespace {

constexpr int kMaxLineBytes = 75;
constexpr qsizetype kMaxFilenameLength = 120;

// UTF-8 length of one code point; a lone surrogate is written as U+FFFD, three bytes.
int utf8Length(char32_t codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint < 0x10000) return 3;
    return 4;
}

// Breaks a logical line into physical lines of at most 75 bytes, each continuation starting with
// one space. Counts bytes, not characters, and never splits a code point (a surrogate pair stays
// together).
QString folded(const QString &line) {
    QString out;
    // A fold adds three characters per 75 or so, about 4 percent; the extra twentieth covers that
    // for ASCII text. Text with longer code points folds more often and may grow the string.
    out.reserve(line.size() + line.size() / 20);
    int lineBytes = 0;
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype units =
            line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate() ? 2 : 1;
        const char32_t codePoint = units == 2 ? QChar::surrogateToUcs4(line[i], line[i + 1]) : line[i].unicode();
        const int bytes = utf8Length(codePoint);
        // The test runs before the code point is added, so exactly 75 bytes still fit. With 74
        // bytes used, "é" (2 bytes) would make 76, so it moves whole to the next line, which then
        // holds 1 + 2 = 3 bytes: the leading space counts too.
        if (lineBytes + bytes > kMaxLineBytes) {
            out += QLatin1String("\r\n ");
            lineBytes = 1;
        }
        out += QStringView(line).mid(i, units);
        lineBytes += bytes;
        i += units;
    }
    return out;
}

} // namespace

QString vcardEscape(const QString &text) {
    QString out = text;
    // Backslashes go first. Done later, this step would double the backslashes that the other
    // replacements add, and "a;b" would end as "a\\;b" instead of "a\;b".
    out.replace(u'\\', QLatin1String("\\\\"));
    // The pair becomes one line feed before lone carriage returns are handled; otherwise one CR LF
    // would turn into two breaks.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    out.replace(u'\n', QLatin1String("\\n"));
    out.replace(u';', QLatin1String("\\;"));
    out.replace(u',', QLatin1String("\\,"));
    return out;
}

QString businessVcard(const Json &card) {
    const JsonValues values(card);
    const Json org = values.obj("org");
    const JsonValues orgValues(org);
    const QString name = values.text("name").trimmed();
    const QString position = orgValues.text("position");
    const QString unit = orgValues.text("business_unit");
    const QString phone = values.text("phone");
    const QString email = values.text("email");

    // N has five parts divided by bare semicolons. The name is not split: it goes whole into the
    // second part, the given name, as in "N:;Ana López;;;". N and FN are written even when the
    // name is empty.
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0"),
                      QStringLiteral("N:;") + vcardEscape(name) + QStringLiteral(";;;"),
                      QStringLiteral("FN:") + vcardEscape(name)};
    // Emptiness is judged on the value as given: a title of spaces alone still gets its line.
    const auto optional = [&lines](const char *label, const QString &value) {
        // The label is added unescaped because its own ";" and "," are vCard syntax; escaping
        // applies to the value alone.
        if (!value.isEmpty()) lines << QLatin1String(label) + vcardEscape(value);
    };
    optional("TITLE:", position);
    optional("ORG:", unit);
    optional("TEL;TYPE=WORK,VOICE:", phone);
    optional("EMAIL;TYPE=WORK,INTERNET:", email);
    lines << QStringLiteral("END:VCARD");

    QString out;
    for (const QString &line : lines)
        out += folded(line) + QLatin1String("\r\n");
    return out;
}

QString businessCardFilename(const QString &name) {
    const QString lower = name.trimmed().toLower();
    QString stem;
    stem.reserve(lower.size());
    bool inRun = false;
    for (const QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            stem += c;
            inRun = false;
        } else if (!inRun) {
            // A run of other characters gives a single dash, so "Ana  & Bo" becomes "ana-bo".
            stem += u'-';
            inRun = true;
        }
    }
    qsizetype start = 0;
    qsizetype end = stem.size();
    while (start < end && stem[start] == u'-')
        ++start;
    while (end > start && stem[end - 1] == u'-')
        --end;
    // The limit applies to the stem, so with ".vcf" the result can reach 124 characters. A name
    // with no a-z or 0-9 gives a lone dash, which the trimming above removes, and so falls back to
    // "contact".
    stem = stem.mid(start, end - start).left(kMaxFilenameLength);
    if (stem.isEmpty()) stem = QStringLiteral("contact");
    return stem + QLatin1String(".vcf");
}

} // namespace business_card

// Writes a WOFF font as a plain TrueType font of the given family:
//   truetype_face <in.woff> <out.ttf> <family>
//
// Two reasons. A plain TrueType face registers some fifteen times faster than a WOFF2 one (no
// Brotli stream to inflate and no glyph table to rebuild), about 0.06 ms against 1 ms, at start-up.
// And the brand typeface comes in subsets by script, each a font of the same family and style; a
// font database keeps one face per family and style, so the second subset would replace the
// first: the extended Latin subset is bundled under a family of its own, which the theme's
// fallback list names right after the typeface. The WOFF files also name each weight as a family
// of its own ("Hanken Grotesk SemiBold"); the family given here joins them into one.
//
// The name records that hold the family (family, full and PostScript names) are rewritten; the
// glyphs and their layout are left as they are.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>
#include <cstdio>
#include <map>

namespace {

quint16 u16(const QByteArray &data, qsizetype at) { return qFromBigEndian<quint16>(data.constData() + at); }
quint32 u32(const QByteArray &data, qsizetype at) { return qFromBigEndian<quint32>(data.constData() + at); }
void put16(QByteArray &data, quint16 value) {
    char bytes[2];
    qToBigEndian(value, bytes);
    data.append(bytes, 2);
}
void put32(QByteArray &data, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    data.append(bytes, 4);
}

quint32 checksum(const QByteArray &table) {
    QByteArray padded = table;
    while (padded.size() % 4) padded.append('\0');
    quint32 sum = 0;
    for (qsizetype at = 0; at < padded.size(); at += 4) sum += u32(padded, at);
    return sum;
}

// The tables of a WOFF 1.0 file, by tag, decompressed.
std::map<QByteArray, QByteArray> readWoff(const QByteArray &woff, quint32 &flavor) {
    std::map<QByteArray, QByteArray> tables;
    if (woff.size() < 44 || !woff.startsWith("wOFF")) return tables;
    flavor = u32(woff, 4);
    const quint16 count = u16(woff, 12);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype entry = 44 + qsizetype(i) * 20;
        if (entry + 20 > woff.size()) return {};
        const QByteArray tag = woff.mid(entry, 4);
        const quint32 offset = u32(woff, entry + 4), compressed = u32(woff, entry + 8), original = u32(woff, entry + 12);
        if (qsizetype(offset) + compressed > woff.size()) return {};
        QByteArray table = woff.mid(offset, compressed);
        if (compressed < original) {
            // zlib data; qUncompress wants the expected size in front.
            QByteArray framed;
            put32(framed, original);
            table = qUncompress(framed + table);
            if (table.size() != qsizetype(original)) return {};
        }
        tables[tag] = table;
    }
    return tables;
}

QString decodeName(const QByteArray &bytes, quint16 platform) {
    if (platform == 0 || platform == 3) {
        QString text;
        for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) text.append(QChar(u16(bytes, at)));
        return text;
    }
    return QString::fromLatin1(bytes);
}

QByteArray encodeName(const QString &text, quint16 platform) {
    if (platform == 0 || platform == 3) {
        QByteArray bytes;
        for (QChar c : text) put16(bytes, c.unicode());
        return bytes;
    }
    return text.toLatin1();
}

// The name table with the new family as its family names (1, 16, 21), in its full name (4) in place
// of the old one, and as the PostScript name's (6) part before the style. The weight stays in the
// OS/2 table, so the faces of all weights form one family.
QByteArray renamed(const QByteArray &name, const QString &from, const QString &to) {
    if (name.size() < 6 || u16(name, 0) != 0) return {};
    const quint16 count = u16(name, 2), storage = u16(name, 4);
    QString postscriptTo = to;
    postscriptTo.remove(QLatin1Char(' '));
    QByteArray records, strings;
    put16(records, 0);
    put16(records, count);
    put16(records, quint16(6 + count * 12));
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype at = 6 + qsizetype(i) * 12;
        if (at + 12 > name.size()) return {};
        const quint16 platform = u16(name, at), encoding = u16(name, at + 2), language = u16(name, at + 4), id = u16(name, at + 6);
        const quint16 length = u16(name, at + 8), offset = u16(name, at + 10);
        if (storage + offset + length > name.size()) return {};
        QByteArray text = name.mid(storage + offset, length);
        if (id == 1 || id == 16 || id == 21) {
            text = encodeName(to, platform);
        } else if (id == 4) {
            text = encodeName(decodeName(text, platform).replace(from, to), platform);
        } else if (id == 6) {
            const QString postscript = decodeName(text, platform);
            const qsizetype dash = postscript.indexOf(QLatin1Char('-'));
            text = encodeName(postscriptTo + (dash >= 0 ? postscript.mid(dash) : QString()), platform);
        }
        put16(records, platform);
        put16(records, encoding);
        put16(records, language);
        put16(records, id);
        put16(records, quint16(text.size()));
        put16(records, quint16(strings.size()));
        strings += text;
    }
    return records + strings;
}

QByteArray sfnt(quint32 flavor, std::map<QByteArray, QByteArray> tables) {
    const quint16 count = quint16(tables.size());
    quint16 power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    // checkSumAdjustment is summed as 0, then set so that the whole font sums to 0xB1B0AFBA.
    if (tables.count("head") && tables["head"].size() >= 12) tables["head"].replace(8, 4, QByteArray(4, '\0'));
    QByteArray font;
    put32(font, flavor);
    put16(font, count);
    put16(font, quint16(power * 16));
    put16(font, log);
    put16(font, quint16(count * 16 - power * 16));
    qsizetype offset = 12 + qsizetype(count) * 16;
    QByteArray body;
    qsizetype headAt = -1;
    for (const auto &[tag, table] : tables) { // std::map: tags in ascending order, as required
        font.append(tag);
        put32(font, checksum(table));
        put32(font, quint32(offset + body.size()));
        put32(font, quint32(table.size()));
        if (tag == "head") headAt = offset + body.size();
        body += table;
        while (body.size() % 4) body.append('\0');
    }
    font += body;
    if (headAt >= 0) {
        QByteArray adjustment;
        put32(adjustment, 0xB1B0AFBAu - checksum(font));
        font.replace(headAt + 8, 4, adjustment);
    }
    return font;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: truetype_face <in.woff> <out.ttf> <family>\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    quint32 flavor = 0;
    std::map<QByteArray, QByteArray> tables = readWoff(input.readAll(), flavor);
    if (tables.empty() || !tables.count("name") || !tables.count("head")) {
        std::fprintf(stderr, "%s is not a WOFF font\n", argv[1]);
        return 1;
    }
    // The family as the font names it (name 1 of the first record that has one).
    const QByteArray &name = tables["name"];
    QString family;
    for (quint16 i = 0; i < u16(name, 2) && family.isEmpty(); ++i) {
        const qsizetype at = 6 + qsizetype(i) * 12;
        if (u16(name, at + 6) == 1) family = decodeName(name.mid(u16(name, 4) + u16(name, at + 10), u16(name, at + 8)), u16(name, at));
    }
    const QString wanted = QString::fromLocal8Bit(argv[3]);
    const QByteArray rewritten = renamed(name, family, wanted);
    if (family.isEmpty() || rewritten.isEmpty()) {
        std::fprintf(stderr, "%s has no readable family name\n", argv[1]);
        return 1;
    }
    tables["name"] = rewritten;
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    output.write(sfnt(flavor, std::move(tables)));
    return output.flush() ? 0 : 1;
}

// Writes the emoji picker's catalogue from Unicode's emoji test file (Debian's unicode-data):
//   emoji_catalogue <emoji-test.txt> <emoji.json>
//
// The catalogue is a JSON array of categories in the file's order, one per group: {"s": the
// group's name with "_" for each space, "e": its entries}. An entry is [emoji, keywords, name]:
// the keywords are the subgroup's words ("face-smiling" gives "face smiling"), so a search for a
// kind of emoji finds all of that kind. Only fully-qualified emoji are listed, without the
// components group and without the skin-tone variants (the plain form of each is listed).

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QTextStream>
#include <cstdio>

namespace {

bool hasSkinTone(const QStringList &codePoints) {
    for (const QString &hex : codePoints) {
        const uint code = hex.toUInt(nullptr, 16);
        if (code >= 0x1F3FB && code <= 0x1F3FF) return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: emoji_catalogue <emoji-test.txt> <emoji.json>\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // "1F600 ; fully-qualified # 😀 E1.0 grinning face"
    static const QRegularExpression entryLine(
        QStringLiteral("^([0-9A-F ]+?)\\s*;\\s*([a-z-]+)\\s*#\\s*\\S+\\s+E\\d+\\.\\d+\\s+(.+)$"));
    QJsonArray categories;
    QString group, keywords;
    QJsonArray entries;
    const auto closeGroup = [&] {
        if (!group.isEmpty() && !entries.isEmpty()) {
            categories.append(QJsonObject{{QStringLiteral("s"), QString(group).replace(QLatin1Char(' '), QLatin1Char('_'))},
                                          {QStringLiteral("e"), entries}});
        }
        entries = QJsonArray();
    };
    int listed = 0;
    QTextStream stream(&input);
    stream.setEncoding(QStringConverter::Utf8);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1String("# group:"))) {
            closeGroup();
            group = line.mid(8).trimmed();
            continue;
        }
        if (line.startsWith(QLatin1String("# subgroup:"))) {
            keywords = line.mid(11).trimmed().replace(QLatin1Char('-'), QLatin1Char(' '));
            continue;
        }
        if (group == QLatin1String("Component")) continue;
        const QRegularExpressionMatch match = entryLine.match(line);
        if (!match.hasMatch() || match.captured(2) != QLatin1String("fully-qualified")) continue;
        const QStringList codePoints = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (hasSkinTone(codePoints)) continue;
        QString emoji;
        for (const QString &hex : codePoints) {
            const char32_t code = hex.toUInt(nullptr, 16);
            emoji += QString::fromUcs4(&code, 1);
        }
        entries.append(QJsonArray{emoji, keywords, match.captured(3).trimmed()});
        ++listed;
    }
    closeGroup();
    if (listed < 1000) {
        std::fprintf(stderr, "%s lists only %d emoji: not the Unicode emoji test file?\n", argv[1], listed);
        return 1;
    }
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    output.write(QJsonDocument(categories).toJson(QJsonDocument::Compact));
    return output.flush() ? 0 : 1;
}

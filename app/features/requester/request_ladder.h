#pragma once
// The approval ladder of a request: one entry per level, side by side and wrapping (16 apart, lines
// 12 apart). An entry is a 16-point mark (approved, rejected or waiting; in the primary colour for
// the level under review) and two lines of size 12: "L<level> · <name>", then "Awaiting review" for
// the level under review or the level's status label, followed, unless compact, by its decision date.

#include "core/base/json.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace theme {
struct Theme;
}

namespace request_ladder {

struct Entry {
    char32_t mark = 0;
    bool current = false; // the level under review
    QString first;
    QString second;
};

// One level ("level", "name", "status", "decided_at") as an entry.
Entry entry(const Json &level, bool compact);
// The same from the texts of a level; decidedAt none when the level has no decision date.
Entry entry(const QString &level, const QString &name, const QString &status, const std::optional<QString> &decidedAt,
            bool compact);
// The mark's colour: the primary colour for the level under review, the icon colour otherwise.
QColor markColor(const Entry &entry, const theme::Theme &theme);

} // namespace request_ladder

class RequestLadder : public QWidget {
    Q_OBJECT
public:
    RequestLadder(const Json &levels, bool compact, QWidget *parent = nullptr);

    const QList<request_ladder::Entry> &entries() const { return _entries; }

private:
    QList<request_ladder::Entry> _entries;
};

/*
 * Reads a record's fields from its JSON on each call, derives its key and API path from them, and
 * formats ISO timestamps for a locale.
 */
#include "core/files/library_item.h"

#include "core/base/api.h"
#include "core/base/date_skeleton.h"
#include "core/base/local_time.h"

#include <QDateTime>
#include <optional>

int64_t LibraryItem::id() const {
    return JsonValues(data).number("id");
}

QString LibraryItem::key() const {
    // Folders and files may share an id, so the kind keeps them apart: folders:7 and files:7.
    return kind + QLatin1Char(':') + QString::number(id());
}

QString LibraryItem::name() const {
    return JsonValues(data).text("name");
}

bool LibraryItem::canManage() const {
    return JsonValues(data).flag("can_manage");
}

QString LibraryItem::path() const {
    return (isFolder() ? QStringLiteral("/api/v1/files/folders/") : QStringLiteral("/api/v1/files/")) +
           QString::number(id());
}

namespace files {

QString fileDate(const QString &text, const QLocale &locale) {
    const std::optional<QDateTime> time = api::isoTime(text);
    if (!time) return QStringLiteral("—");
    return date_skeleton::format(local_time::of(*time).date(), QStringLiteral("yMMMd"), locale);
}

QString fileTime(const QString &text, const QLocale &locale) {
    const std::optional<QDateTime> time = api::isoTime(text);
    // Text that is no timestamp is returned as it came, where fileDate shows a dash instead.
    if (!time) return text;
    return date_skeleton::format(*time, QStringLiteral("yMMMdjm"), locale);
}

} // namespace files

#include "core/files/library_item.h"

#include "core/base/api.h"

#include <QDateTime>

int64_t LibraryItem::id() const {
    return JsonValues(data).number("id");
}

QString LibraryItem::key() const {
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

QString fileDate(const QString &text) {
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!time.isValid()) return QStringLiteral("—");
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

} // namespace files

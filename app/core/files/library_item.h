#pragma once
// One folder or document of a file library listing: its kind and the record exactly as the server
// sent it. Rows, menus, actions and the details and sharing dialogs are built on it.

#include "core/base/json.h"

#include <QLocale>
#include <QString>
#include <cstdint>

struct LibraryItem {
    static constexpr auto kFolders = "folders";
    static constexpr auto kFiles = "files";

    // "folders" or "files"; part of the key and of the star, copy, restore and purge paths.
    QString kind;
    Json data = Json::object();

    bool isFolder() const { return kind == QLatin1String(kFolders); }
    // "id" read as a whole number; 0 when missing.
    int64_t id() const;
    // The kind, ":" and the id ("folders:12"): a folder and a document of one id differ.
    QString key() const;
    QString name() const;
    bool canManage() const;
    // "/api/v1/files/folders/<id>" for a folder, "/api/v1/files/<id>" for a document.
    QString path() const;
};

namespace files {

// The local day of an ISO-8601 time with the month by name, in the locale's order ("Mar 7, 2025"
// in en_US, "7 Mar 2025" in en_GB): a bare "7/3/2025" reads as either day first or month first.
// "—" when the text does not parse.
QString fileDate(const QString &text, const QLocale &locale = QLocale());
// An ISO-8601 time as the rest of the client shows moments: the local day and time of day in the
// locale's pattern ("Mar 7, 2025, 3:07 PM" in en_US); the text as sent when it does not parse.
QString fileTime(const QString &text, const QLocale &locale = QLocale());

} // namespace files

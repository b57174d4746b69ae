#pragma once
// One page of the workspace's finance catalog: what the directory lists, the pane opens by its
// path, and the pins and recently opened pages name by its id.

#include "core/base/json.h"

#include <QString>

struct FinancePage {
    QString id;
    QString title;
    // The key of the area it belongs to (a key of the catalog's area titles).
    QString group;
    // Its web path inside the workspace ("/accounting/payments"), query included.
    QString path;
    // Extra words a search finds it by.
    QString keywords;

    // The five fields of a catalog record, each in its text form; a missing one is empty.
    static FinancePage fromJson(const Json &record);
    // Whether the title, a blank and the keywords, lower-cased, contain the trimmed, lower-cased
    // query; an empty query matches every page.
    bool matches(const QString &query) const;

    bool operator==(const FinancePage &) const = default;
};

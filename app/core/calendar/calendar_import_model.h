#pragma once
// The review of a calendar file's import: the events of the server's preview as a checkable list,
// keyed by their "key", with the selection the import sends. Duplicates (already in the calendar)
// are shown, never selectable; a new preview starts with every other event selected.
//
//     model.setEvents(JsonValues(preview).list("events"));
//     model.toggleAll();                          // "Select / clear all"
//     body["selected"] = model.selectedKeys();    // ascending as texts

#include "core/base/json.h"
#include "core/base/keyed_list_model.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace calendar_import {

// The dates and times of an event preview: "Date unavailable" when a time cannot be read; an
// all-day event's days ("yMMMd", the end exclusive, two days joined by " – "); a timed event's
// local start "d MMM yyyy, h:mm a", " – ", its end "d MMM, h:mm a" and " (" the local zone's name
// at the start ")".
QString importDateLabel(const Json &event);
// The line under the dates: "Already imported · skipped", "All day", or the event's zone, and
// " · recurring occurrence" for an occurrence of a series.
QString importDetail(const Json &event);
// "yMMMd" in the calendar's US English: "Mar 7, 2026".
QString dayLabel(const QDate &day);

// The largest file the import takes: 1 MiB.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;
inline constexpr auto kTooLargeMessage = "Choose an ICS file no larger than 1 MB.";
inline constexpr auto kNotUtf8Message = "The file is not valid UTF-8 text.";
// The text of a calendar file, read whole but never more than one byte past the limit (a file
// that grows while it is read is refused like a large one), decoded as strict UTF-8. Fails with
// FormatException: too large, not UTF-8, or the file system's reason it cannot be read.
QString readFile(const QString &path);

} // namespace calendar_import

class CalendarImportModel final : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        DateRole,
        DetailRole,
        DuplicateRole,
    };

    explicit CalendarImportModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // A new preview's events, in the server's order; every event that is not a duplicate selected.
    void setEvents(const Json &events);
    // Back to no review: no events, nothing selected.
    void clear();
    // While locked no box changes.
    void setLocked(bool locked);
    bool locked() const { return _locked; }

    // "Select / clear all": clears the selection when every selectable event is selected, else
    // selects them all.
    void toggleAll();
    void setSelected(int row, bool selected);
    bool isSelected(int row) const;
    int selectedCount() const { return int(_selected.size()); }
    // The selected keys, ascending as texts.
    QStringList selectedKeys() const;

Q_SIGNALS:
    void selectionChanged();

private:
    struct Row {
        QString key;
        QString title;
        QString date;
        QString detail;
        bool duplicate = false;
    };
    void allChanged();

    std::vector<Row> _rows;
    QSet<QString> _selected;
    bool _locked = false;
};

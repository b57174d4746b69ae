#pragma once
// "Import calendar": events from an .ics file into one of the user's writable calendars. The
// client never reads the file's events: it sends the text whole, with the calendar, a date range
// and a time zone, and the server answers with a preview; the user reviews and selects the events,
// and the server imports them under the preview's review token. Two phases: the form (file,
// calendar, dates, zone, "Preview import") and the review ("Selected file", the events to tick,
// "Import N events"). An import whose outcome is unknown locks the screen until "Retry import"
// (the same request under the same Idempotency-Key) settles it. On success the screen closes with
// the server's import reply.
//
//     const auto reply = co_await navigation::showOrvelModal<Json>(this, [&session] {
//         return new CalendarImportScreen(session);
//     });

#include "core/base/json.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CalendarImportModel;
class CalendarManageController;
class ContentCard;
class EmptyState;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QLabel;
class QListView;
class QProgressBar;
class Session;

namespace calendar_import_screen {

// The chosen file's path, or none when the user cancelled.
using PickFile = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
// A day between first and last, starting at current; none when cancelled.
using PickDate = std::function<QCoro::Task<std::optional<QDate>>(QWidget *context, QDate current, QDate first, QDate last)>;

struct Options {
    // The platform's picker of one .ics file when empty.
    PickFile pickFile = {};
    // A calendar in a small dialog when empty.
    PickDate pickDate = {};
};

} // namespace calendar_import_screen

class CalendarImportScreen : public QWidget {
    Q_OBJECT
public:
    using PickFile = calendar_import_screen::PickFile;
    using PickDate = calendar_import_screen::PickDate;
    using Options = calendar_import_screen::Options;

    CalendarImportScreen(Session &session, Options options = {}, QWidget *parent = nullptr);
    ~CalendarImportScreen() override;

    // The screen's operations, as its controls run them.
    QCoro::Task<> load();
    QCoro::Task<> pick();
    // The file step of pick once a path is chosen: read, decoded, the review reset.
    void useFile(const QString &path);
    QCoro::Task<> date(bool from);
    void setCalendar(int64_t calendarId);
    void resetReview();
    QCoro::Task<> preview();
    QCoro::Task<> import();
    // The body both requests send: "calendar_id", "content", "from", "through", "timezone".
    Json input() const;

    // What the screen shows now.
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool locked() const;
    bool reviewing() const { return !_preview.empty(); }
    QString error() const { return _error; }
    QString fileName() const { return _fileName; }
    QDate from() const { return _from; }
    QDate through() const { return _through; }
    std::optional<int64_t> calendarId() const { return _calendarId; }
    CalendarImportModel *model() const { return _model; }
    QListView *eventList() const { return _list; }
    OrvelButton *fileButton() const { return _file; }
    OrvelButton *previewButton() const { return _previewButton; }
    OrvelButton *importButton() const { return _importButton; }
    OrvelButton *selectAllButton() const { return _selectAll; }
    OrvelButton *changeButton() const { return _change; }
    OrvelButton *fromButton() const { return _fromButton; }
    OrvelButton *throughButton() const { return _throughButton; }
    OrvelSelect *calendarSelect() const { return _calendar; }
    OrvelInput *timezoneInput() const { return _timezone; }
    QLabel *summaryLabel() const { return _summary; }
    QLabel *selectedFileLabel() const { return _selectedFile; }
    QLabel *warningsLabel() const { return _warnings; }
    QLabel *noCalendarsLabel() const { return _noCalendars; }

private:
    void showState();
    QString calendarName() const;

    QPointer<Session> _session;
    Options _options;
    std::unique_ptr<CalendarManageController> _controller;
    CalendarImportModel *_model;
    Json _calendars = Json::array();
    Json _preview = Json::object();
    std::optional<int64_t> _calendarId;
    QString _content;
    QString _fileName;
    QString _error;
    bool _loading = true;
    bool _busy = false;
    QDate _from;
    QDate _through;

    QProgressBar *_progress = nullptr;
    QWidget *_form = nullptr;
    OrvelButton *_file = nullptr;
    QLabel *_noCalendars = nullptr;
    OrvelSelect *_calendar = nullptr;
    OrvelButton *_fromButton = nullptr;
    OrvelButton *_throughButton = nullptr;
    OrvelInput *_timezone = nullptr;
    QWidget *_reviewFile = nullptr;
    QLabel *_selectedFile = nullptr;
    OrvelButton *_change = nullptr;
    QLabel *_errorLabel = nullptr;
    OrvelButton *_previewButton = nullptr;
    QWidget *_review = nullptr;
    QLabel *_summary = nullptr;
    QLabel *_warnings = nullptr;
    EmptyState *_empty = nullptr;
    OrvelButton *_selectAll = nullptr;
    QListView *_list = nullptr;
    OrvelButton *_importButton = nullptr;
};

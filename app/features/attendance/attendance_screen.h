#pragma once
// Where the employee checks in and out: a page bar "Attendance" with "Refresh", the error notice,
// the outcome of the last action, then, once the record is loaded, the workday (ready to check in,
// or checked in since a time), a card with the workplace and its time zone, the note, the location
// rule (the workplace's demand, or the employee's own choice) and the one action button, and the
// recent shifts on a list view. Each action is confirmed first; while it runs the note, the choice
// and "Refresh" are disabled and the page cannot be left. The note takes the keyboard focus once
// the record shows.

#include "ui/navigation.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AttendanceController;
class EmptyState;
class IconButton;
class Notice;
class OrvelButton;
class OrvelInput;
class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class RecentShiftsView;
class Session;

class AttendanceScreen : public QWidget {
    Q_OBJECT
public:
    AttendanceScreen(Session &session, QList<OrvelBreadcrumb> breadcrumbs = {}, QWidget *parent = nullptr);
    ~AttendanceScreen() override;

    AttendanceController *controller() const { return _model; }
    IconButton *refreshButton() const { return _refresh; }
    Notice *notice() const { return _notice; }
    QLabel *messageLabel() const { return _message; }
    // The workday block: shown while the controller has a record.
    QWidget *workday() const { return _workday; }
    QLabel *workplaceLabel() const { return _workplace; }
    QLabel *timezoneLabel() const { return _timezone; }
    QLabel *noteLabel() const { return _noteLabel; }
    OrvelInput *noteField() const { return _note; }
    // The workplace's demand for a position; shown instead of the choice when it demands one.
    QLabel *locationRule() const { return _rule; }
    QCheckBox *includeLocationBox() const { return _include; }
    OrvelButton *actionButton() const { return _action; }
    RecentShiftsView *shiftsView() const { return _shifts; }
    EmptyState *emptyState() const { return _empty; }

    // Confirms, then checks in or out; the note is cleared after a success.
    QCoro::Task<> act();

Q_SIGNALS:
    // The page was redrawn from the controller.
    void redrawn();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void redrawHeading();
    void guardLeaving();
    void focusNote();

    QPointer<Session> _session;
    AttendanceController *_model;
    IconButton *_refresh = nullptr;
    QProgressBar *_progress = nullptr;
    QVBoxLayout *_noticeSlot = nullptr;
    Notice *_notice = nullptr;
    QString _noticeText;
    bool _noticeRetry = false;
    QLabel *_message = nullptr;
    QWidget *_workday = nullptr;
    QVBoxLayout *_headingSlot = nullptr;
    QWidget *_heading = nullptr;
    QString _headingKey;
    QLabel *_workplace = nullptr;
    QLabel *_timezone = nullptr;
    QLabel *_noteLabel = nullptr;
    OrvelInput *_note = nullptr;
    QLabel *_rule = nullptr;
    QWidget *_choice = nullptr;
    QCheckBox *_include = nullptr;
    QLabel *_standIn = nullptr;
    OrvelButton *_action = nullptr;
    QVBoxLayout *_emptySlot = nullptr;
    EmptyState *_empty = nullptr;
    RecentShiftsView *_shifts = nullptr;
    bool _guarded = false;
    bool _focusPending = true;
};

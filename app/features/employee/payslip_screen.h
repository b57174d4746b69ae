#pragma once
// One payslip in full: the paying entity, the period and pay date, the net pay, and the earnings,
// deductions and employer contributions with their totals, read again while its page is visible;
// "Save PDF" fetches the PDF and writes it where the user chooses.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class QLabel;
class QProgressBar;
class QScrollArea;
class Resource;
class Session;

class PayslipScreen : public QWidget {
    Q_OBJECT
public:
    PayslipScreen(Session &session, int64_t payslipId, QWidget *parent = nullptr);
    ~PayslipScreen() override;

    int64_t payslipId() const { return _payslipId; }
    Resource *resource() const { return _resource; }

    // Asks where to save, given the suggested file name; empty when the user cancels. The
    // platform's save dialog by default; tests replace it.
    std::function<QString(const QString &suggested)> chooseSavePath;

    // Fetches the PDF and writes it (QSaveFile) where chooseSavePath says; a failure is an error
    // toast ("PDF export is not available on this workspace." for 503).
    QCoro::Task<> savePdf();

    // The title the page bar shows: the payslip's number, "Payslip" until it is known.
    QString title() const;
    // A PDF is being fetched or saved.
    bool busy() const { return _busy; }
    // "Save PDF": shown once the payslip has loaded, disabled while busy.
    OrvelButton *saveButton() const { return _save; }
    Notice *errorNotice() const { return _notice; }
    QProgressBar *progress() const { return _progress; }

private:
    void update();
    void rebuild();

    int64_t _payslipId;
    Resource *_resource = nullptr;
    QPointer<Session> _session;
    bool _busy = false;
    // The document the body was last built from.
    SharedJson _shown;
    QLabel *_title;
    OrvelButton *_save;
    QProgressBar *_progress;
    Notice *_notice;
    QScrollArea *_scroll;
    QWidget *_body = nullptr;
};

namespace payslip_screen {

// Opens the payslip as the application's modal, 820 px wide; completes when it closes.
QCoro::Task<> open(QWidget *context, Session &session, int64_t payslipId);

} // namespace payslip_screen

#pragma once
// The self-review page of one appraisal: a view over its EmployeeReview (core/employee_review/
// employee_review.h), which loads the review, keeps the answers on the device and saves them.
//
// The page, top to bottom: the page bar ("Self-review", with "Reload review"), a progress line
// while the review loads or saves, the review's error as a notice whose retry reloads, its last
// message, then, once a record is there, the form (core/employee_review's visibility rule decides
// which questions show), the recovery card while a device copy waits to be compared, and the action
// card ("Save draft", "Submit review") while the review window is open. Every control is enabled
// only while the review is editable; after a save in doubt they stay disabled until a reload.
//
// The keyboard focus goes to the first question once the first record is shown. While the review
// saves the page cannot be left (back, Escape, the modal's close).

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <qcoro/qcorotask.h>

class EmployeeReview;
class IconButton;
class Notice;
class OrvelButton;
class PageBar;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class ReviewForm;
class ReviewRecoveryCard;
class Session;

class EmployeeReviewScreen : public QWidget {
    Q_OBJECT
public:
    EmployeeReviewScreen(Session &session, int64_t appraisalId, QWidget *parent = nullptr);
    ~EmployeeReviewScreen() override;

    EmployeeReview *review() const { return _review; }
    PageBar *pageBar() const { return _bar; }
    IconButton *reloadButton() const { return _reload; }
    QProgressBar *progress() const { return _progress; }
    Notice *notice() const { return _notice; }
    QLabel *messageLabel() const { return _message; }
    // Null until a record is shown.
    ReviewForm *form() const;
    // Null while there is no recovery.
    ReviewRecoveryCard *recoveryCard() const;
    QWidget *actionCard() const { return _actionCard; }
    QLabel *actionText() const { return _actionText; }
    OrvelButton *saveButton() const { return _save; }
    OrvelButton *submitButton() const { return _submit; }

    // "Submit review", asked first.
    QCoro::Task<> submit();
    // "Use saved draft", asked first.
    QCoro::Task<> useSavedDraft();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reviewChanged();
    void rebuildForm();
    void redrawRecovery();
    void guardClosing();
    void focusFirstInput();

    EmployeeReview *_review;
    PageBar *_bar = nullptr;
    IconButton *_reload = nullptr;
    QProgressBar *_progress = nullptr;
    Notice *_notice = nullptr;
    QLabel *_message = nullptr;
    QVBoxLayout *_formSlot = nullptr;
    QPointer<ReviewForm> _form;
    QPointer<ReviewRecoveryCard> _recovery;
    QWidget *_actionCard = nullptr;
    QLabel *_actionText = nullptr;
    OrvelButton *_save = nullptr;
    OrvelButton *_submit = nullptr;
    // The model's record count the form was built for.
    uint64_t _formRecords = 0;
    bool _guarded = false;
    bool _focusPending = true;
};

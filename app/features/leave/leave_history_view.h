#pragma once
// The leave requests of the history as cards (LeaveRequestDelegate) on a list view: pixel
// scrolling, rows as tall as their content, no selection, the hovered card marked. A row's "Cancel
// request" is pressed with the pointer on its button, or with Enter or Space on the current row;
// either is reported as cancelRequested while cancelling is allowed.

#include <QListView>
#include <cstdint>
#include <optional>

class LeaveRequestDelegate;

class LeaveHistoryView : public QListView {
    Q_OBJECT
public:
    explicit LeaveHistoryView(QWidget *parent = nullptr);

    // The request whose cancellation runs (its button reads "Cancelling…").
    std::optional<int64_t> cancellingId() const { return _cancelling; }
    // Whether the cancel buttons take presses (no cancellation runs and the record loaded fine).
    bool cancelEnabled() const { return _cancelEnabled; }
    void setCancelState(std::optional<int64_t> cancelling, bool enabled);
    // The row's cancel button in viewport coordinates; empty without one.
    QRect cancelButtonRect(const QModelIndex &index) const;

Q_SIGNALS:
    void cancelRequested(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void doItemsLayout() override;

private:
    void requestCancel(const QModelIndex &index);

    LeaveRequestDelegate *_delegate;
    std::optional<int64_t> _cancelling;
    bool _cancelEnabled = true;
};

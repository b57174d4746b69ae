#pragma once
// The frame of the request form's page:
//  - requester::requesterBody: the scrolling body, its content centred and at most 1040 px wide;
//  - requester::requesterActions: the action bar under it. At 500 px or more it is one row, the
//    status text (small, taking the free room) before the buttons; narrower, the status text (when
//    there is one) sits above the buttons, which wrap and keep to the right.

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace requester {

inline constexpr int kBodyWidth = 1040;
inline constexpr int kActionsOneRow = 500;

QScrollArea *requesterBody(const QList<QWidget *> &children, QMargins insets = QMargins(24, 16, 24, 24));

class RequesterActions;
RequesterActions *requesterActions(const QList<QWidget *> &buttons, const QString &status = {});

// The action bar; hidden buttons take no room, and an empty status text none either.
class RequesterActions : public QWidget {
    Q_OBJECT
public:
    explicit RequesterActions(const QList<QWidget *> &buttons, const QString &status = {}, QWidget *parent = nullptr);

    void setStatus(const QString &status);
    QString status() const;
    QLabel *statusLabel() const { return _status; }
    // Whether the last layout put the status text and the buttons on one row.
    bool oneRow() const;

private:
    QLabel *_status;
};

} // namespace requester

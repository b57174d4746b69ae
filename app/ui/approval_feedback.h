#pragma once
// The green confirmation strip of a recorded decision: an icon, the message and a dismiss button.
// Assistive technology is told of every new message as an alert, so it is read out at once.

#include <QString>
#include <QWidget>
#include <functional>

class IconButton;
class QLabel;

class ApprovalFeedback : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalFeedback(std::function<void()> onDismiss, QWidget *parent = nullptr);

    // Shows the message (hidden while empty) and announces it when it is new.
    void setMessage(const QString &message);
    QString message() const;
    IconButton *dismissButton() const { return _dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_icon;
    QLabel *_message;
    IconButton *_dismiss;
};

#pragma once
// A one-line message of a request page beside an 18-point mark, on a band tinted red for an error
// and with the primary colour for information. The text wraps and is never shortened; server texts
// show as plain text.

#include <QString>
#include <QWidget>

class QLabel;

class RequestNotice : public QWidget {
    Q_OBJECT
public:
    RequestNotice(const QString &text, bool error, QWidget *parent = nullptr);

    QString text() const;
    bool error() const { return _error; }
    // The band's tint.
    QColor tint() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_label;
    bool _error;
};

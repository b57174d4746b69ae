#pragma once
// A card of a request page: a header row (the icon, the title taking the rest, the status chip at
// the end when given), then the children, each stretched to the card's inner width.

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class RequestStatus;

class RequestSection : public QWidget {
    Q_OBJECT
public:
    RequestSection(const QString &title, char32_t icon, const QList<QWidget *> &children,
                   std::optional<QString> status = std::nullopt, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    RequestStatus *status() const { return _status; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_title;
    RequestStatus *_status = nullptr;
};

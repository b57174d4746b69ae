#pragma once
// The inline warning line with an optional retry button: the common way a screen shows a failed
// load. An empty message takes no space.

#include <QMargins>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class IconButton;

class Notice : public QWidget {
    Q_OBJECT
public:
    explicit Notice(const QString &message, std::function<void()> onRetry = {},
                    std::optional<QMargins> margin = std::nullopt, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;
    IconButton *retryButton() const { return _retry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restyle();

    QLabel *_label;
    IconButton *_retry = nullptr;
    std::optional<QMargins> _margin;
};

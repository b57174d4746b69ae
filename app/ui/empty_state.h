#pragma once
// The centred card shown when a list or a search has nothing to show.

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

class EmptyState : public QScrollArea {
    Q_OBJECT
public:
    EmptyState(const QString &title, const QString &message, char32_t icon, bool search = false,
               QWidget *action = nullptr, QWidget *parent = nullptr);

    // Search-like: the flag, or a title that speaks of a match or of something found.
    bool searchLike() const { return _search; }
    // The compact form, for windows less than 480 high.
    bool compact() const;
    QWidget *card() const { return _card; }
    // As high as the card and its margins; less room makes it scroll.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();

    bool _search;
    char32_t _icon;
    QWidget *_card;
    QWidget *_illustration;
    QLabel *_title;
    QLabel *_message;
    QVBoxLayout *_outer;
    QVBoxLayout *_column;
    QWidget *_action;
};

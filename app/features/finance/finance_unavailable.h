#pragma once
// What the Finance pane shows for a page this build cannot show natively: the overview glyph, the
// page's title as a heading and "This Finance application is not available in this build yet.".

#include <QWidget>

class QLabel;

class FinanceUnavailable : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kText = "This Finance application is not available in this build yet.";

    explicit FinanceUnavailable(const QString &title, QWidget *parent = nullptr);

    QString title() const;

private:
    QLabel *_title;
};

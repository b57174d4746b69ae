#pragma once
// One finance area on the directory's overview ("Browse Finance"): the area's glyph, its title and
// its description on at most two lines, 138 high. A click, Space or Enter browses the area.

#include <QAbstractButton>

class FinanceAreaCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 138;

    FinanceAreaCard(const QString &key, const QString &title, const QString &description, QWidget *parent = nullptr);

    const QString &key() const { return _key; }
    const QString &description() const { return _description; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _key;
    QString _description;
    bool _hovered = false;
};

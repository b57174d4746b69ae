#pragma once
// One attachment as a chip, in the composer and the reader: the file's icon, its name on one line
// and its size below, and one small button at the end, either "Remove attachment" (when the chip
// can remove) or "Preview <name>". A click, Enter or Space on the chip runs onTap.
//
// The name is outside text (mail_look): drawn plain, cleaned of controls; the icon follows the
// name's real last extension, so "invoice\u202Egpj.exe" shows an executable's plain file icon and
// reads "invoicegpj.exe".

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class IconButton;
class QLabel;

class MailFileChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 248;

    // size in bytes; 0 or less shows no size.
    MailFileChip(const QString &filename, int64_t size, std::function<void()> onTap = {},
                 std::function<void()> onRemove = {}, QWidget *parent = nullptr);

    QString shownName() const;
    QString sizeText() const;
    IconButton *endButton() const { return _end; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> _onTap;
    QLabel *_name;
    QLabel *_size = nullptr;
    IconButton *_end;
};

#pragma once
// The controls of the self-service business forms (leave today, the registers and expense claims
// later): a titled card, a responsive field grid, a typed date with its calendar, a status chip and
// the confirmation of a decisive step. A library of its own below every area that uses them, so no
// area includes another.

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QFont;
class QPainter;
class QLabel;
class QLineEdit;

// The titled card of a self-service form around one child (which it takes).
class BusinessSection : public QWidget {
    Q_OBJECT
public:
    BusinessSection(const QString &title, QWidget *child, QWidget *parent = nullptr);
    QLabel *titleLabel() const;
    QWidget *child() const;

private:
    QLabel *_title;
    QWidget *_child;
};

// The responsive field grid of a self-service form: in the desktop layout as many columns as
// columns() gives for its width, else one; cells 16 apart. It takes its children.
class BusinessFields : public QWidget {
    Q_OBJECT
public:
    explicit BusinessFields(QList<QWidget *> children, QWidget *parent = nullptr);
    // floor((width + 16) / (240 × text scale)), clamped to 1 up to the number of children; one
    // column outside the desktop layout.
    static int columns(int width, double textScale, int children, bool desktop = true);
    int columnCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    QList<QWidget *> _children;
    int _columns = 0;
};

// A required date field: the label, a line edit hinted "YYYY-MM-DD" and a calendar button titled
// "Choose " and the label. The calendar (1900 to 2200) opens on the field's date when it is a valid
// date in that range, else on today; a picked day is written as yyyy-MM-dd. Every edit and every
// picked day emits changed().
class BusinessDate : public QWidget {
    Q_OBJECT
public:
    explicit BusinessDate(const QString &label, const QString &text = QString(), QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    QLineEdit *field() const { return _field; }
    QAbstractButton *calendarButton() const { return _calendar; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> pick();
    QString _label;
    QLineEdit *_field;
    QAbstractButton *_calendar;
};

namespace business_widgets {

// How a status chip is coloured: green for "approved", red for "rejected", amber for pending and
// submitted statuses, muted otherwise.
enum class StatusTone { Approved, Rejected, Pending, Muted };
StatusTone statusTone(const QString &status);

} // namespace business_widgets

// A status chip labelled by business::businessStatus and coloured by its tone. List delegates paint
// the same chip with paintStatus(), so a 10,000-row list needs no widget per row.
class BusinessStatus : public QWidget {
    Q_OBJECT
public:
    explicit BusinessStatus(const QString &status, QWidget *parent = nullptr);
    QString status() const { return _status; }
    QString label() const;
    QSize sizeHint() const override;
    // Paints a chip of the status with its top left at the point; gives its size.
    static QSize paintStatus(QPainter &painter, const QPoint &topLeft, const QString &status, const QFont &font);
    static QSize statusSize(const QString &status, const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _status;
};

namespace business_widgets {

// Asks a yes-or-no question over the context's window with "Keep request" and the action button;
// true only when the action button was pressed.
QCoro::Task<bool> confirmBusinessAction(QWidget *context, QString title, QString message, QString actionLabel);

} // namespace business_widgets

#pragma once
// The small views every project screen is put together from, so loading, errors, cards, status
// colours and people look and behave alike everywhere. They draw what they are given and report
// presses through callbacks; they never load or change data themselves.
//  - ProjectLoadState: a 2 px progress bar while loading, an error band with "Retry", then the
//    content, which stays shown under an error (the earlier data).
//  - ProjectSurface: the bordered, rounded card behind tables and lists.
//  - ProjectSection: a titled card (ContentCard) inside a project view.
//  - ProjectBadge: a small coloured label for statuses, priorities, roles and counts.
//  - ProjectPerson: a person's avatar (the person card on hover, the profile on a click), with the
//    name when asked: only as wide as it needs, the name cut with an ellipsis when the row is
//    narrower (the whole name in its tooltip and accessible name).

#include "core/base/json.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvelButton;
class QAbstractButton;
class QAbstractItemView;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

namespace project_widgets {

inline constexpr QRgb kAccent = 0xFFD54C48;
inline constexpr QRgb kGreen = 0xFF28867B;
inline constexpr QRgb kGrey = 0xFF697586;

// The colour of a status (compared lower-cased): done, completed and active green; in progress
// blue; in review violet; blocked and on hold amber; cancelled red; anything else grey.
QColor projectStatusColor(const QString &status);
// The colour of a priority (compared exactly): urgent, high, medium; anything else grey.
QColor projectPriorityColor(const QString &priority);

// Marks the current button of a row of section or filter buttons: the accent colour and semibold,
// the others muted; the colours follow the theme in force at each button.
void markCurrent(const QList<OrvelButton *> &buttons, const QString &current);

// The section bar of a project screen: text buttons (each named "section:" and its text) in one
// horizontally scrolling row on the surface colour with a bottom border; a press runs onPressed
// with the button's text. The buttons are appended to `buttons`.
QWidget *sectionBar(const QStringList &names, const std::function<void(const QString &)> &onPressed, QList<OrvelButton *> &buttons);

// Runs a "Load more" press's load. The button is disabled while the page loads, which sends the
// keyboard focus away; when the button had it, it goes to the first row the load added to the
// view, or back to the button when no row was added and the button is still there to press.
QCoro::Task<> loadMoreKeepingFocus(QAbstractButton *button, QAbstractItemView *view, std::function<QCoro::Task<>()> load);

// Asks the question with "Cancel" and the action; true only when the action was chosen.
QCoro::Task<bool> projectConfirm(QWidget *context, QString title, QString message,
                                 QString action = QStringLiteral("Delete"));

} // namespace project_widgets

// A band on the surface colour with a bottom border (a section bar, a screen's header).
class ProjectBand : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ProjectLoadState : public QWidget {
    Q_OBJECT
public:
    ProjectLoadState(QWidget *child, std::function<void()> onRetry, QWidget *parent = nullptr);

    void setState(bool loading, std::exception_ptr error);
    bool loading() const;
    // The error line shown, or "" when none.
    QString errorText() const;
    OrvelButton *retryButton() const { return _retry; }
    QProgressBar *progressBar() const { return _progress; }
    QWidget *errorBand() const { return _band; }
    QWidget *child() const { return _child; }

private:
    std::function<void()> _onRetry;
    QProgressBar *_progress;
    QWidget *_band;
    QLabel *_error;
    OrvelButton *_retry;
    QWidget *_child;
};

class ProjectSurface : public QWidget {
    Q_OBJECT
public:
    explicit ProjectSurface(QWidget *child, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMargins();
    QWidget *_child;
};

class ProjectSection : public QWidget {
    Q_OBJECT
public:
    ProjectSection(const QString &title, QWidget *child, QWidget *action = nullptr, QWidget *parent = nullptr);
};

class ProjectBadge : public QWidget {
    Q_OBJECT
public:
    explicit ProjectBadge(QString text, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

    QString text() const { return _text; }
    // The colour drawn: the given one, else the theme's muted colour.
    QColor color() const;
    void setBadge(QString text, std::optional<QColor> color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws a badge into a box (delegates paint badges without a widget); gives the width used.
    static int paint(QPainter &painter, const QPoint &topLeft, int height, const QString &text, const QColor &color,
                     const QFont &font);
    static QSize measure(const QString &text, const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    std::optional<QColor> _color;
};

class ProjectPerson : public QWidget {
    Q_OBJECT
public:
    ProjectPerson(Session &session, const Json &person, bool showName, QWidget *parent = nullptr);

    int64_t personId() const { return _personId; }
    // The whole name, and the part of it the row has room for (the name with an ellipsis when cut).
    QString name() const;
    QString shownName() const;
    QWidget *avatar() const { return _avatar; }

private:
    int64_t _personId;
    QWidget *_avatar;
    QLabel *_name = nullptr;
};

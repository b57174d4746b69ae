#pragma once
// The overlay layer of a window: what floats above its pages. The snack bar (theme::showError),
// the hover card (a person card over a name) and the dimming barrier under a modal sheet. Each
// window (a modal sheet is one too) has its own layer, created on first use.

#include "core/base/clock.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

class OverlayLayer : public QObject {
    Q_OBJECT
public:
    // The toolkit's default time a snack bar stays.
    static constexpr int kSnackBarMs = 4000;

    // The layer of the context's window, created on first use; null without a context.
    static OverlayLayer *of(const QWidget *context);

    struct SnackBarOptions {
        // A "Close" button after the text, for a confirmation the user may want gone at once.
        bool closeButton = false;
        // At the bottom right, 16 px from the edges and 364 px wide, once the window is wider than
        // 600 px (16 px from both sides below that): it leaves the window's left side (the rail)
        // free. Otherwise it spans the window.
        bool bottomRight = false;
    };

    // Shows a snack bar with the text, replacing the one shown; it closes itself after kSnackBarMs.
    void showSnackBar(const QString &text);
    void showSnackBar(const QString &text, SnackBarOptions options);
    // The text of the snack bar on screen, or an empty text.
    QString snackBarText() const;
    QWidget *snackBar() const;

    // Shows a card (the layer takes it) beside an anchor rectangle given in window coordinates,
    // below it when there is room, else above; kept inside the window. A new card replaces the old.
    void showHoverCard(QWidget *card, const QRect &anchor);
    void hideHoverCard();
    QWidget *hoverCard() const { return _hoverCard; }

    // The dimming barrier under modal sheets; counted, so nested sheets keep it until the last closes.
    void pushBarrier();
    void popBarrier();
    bool barrierShown() const;
    QWidget *barrier() const { return _barrier; }

    void setClock(Clock &clock) { _clock = &clock; }

Q_SIGNALS:
    // A press on the barrier: the window around a sheet or dialog that a click outside closes.
    void barrierPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OverlayLayer(QWidget *window);
    void place();

    QWidget *_window;
    Clock *_clock = &Clock::system();
    QPointer<QWidget> _snackBar;
    QPointer<QLabel> _snackText;
    QPointer<QWidget> _snackClose;
    SnackBarOptions _snackOptions;
    QPointer<ClockTimer> _snackTimer;
    QPointer<QWidget> _hoverCard;
    QRect _hoverAnchor;
    QPointer<QWidget> _barrier;
    int _barrierDepth = 0;
};

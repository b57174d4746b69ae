#pragma once
// The greeting card at the top of the workspace page: a headline, the signed-in user's avatar,
// name and e-mail, and a drawn illustration that follows the light or dark theme. The avatar opens
// the workspace switcher. Holds no state and stores nothing.

#include <QAbstractButton>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class OrvelAvatar;

namespace workspace_welcome {

enum class Arrangement {
    Wide,    // text column beside the illustration, with the subtitle
    Compact, // headline beside a small illustration, account row below
    Tiny,    // illustration above the headline
};

struct Form {
    bool compact = false;
    bool tiny = false;
    Arrangement arrangement() const;
    // The box the 360 x 220 drawing is scaled to fit.
    QSizeF illustrationBox() const;
};

// The form for the width given to the card and the user's text scale.
Form formFor(qreal width, qreal textScale);

} // namespace workspace_welcome

// The 360 x 220 drawing of a laptop at work, scaled to fit the widget; decorative and inert.
class WorkspaceIllustration : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceIllustration(QWidget *parent = nullptr);

    bool dark() const { return _dark; }
    // Repaints only when the brightness differs from the one drawn.
    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _dark = false;
};

class WorkspaceWelcome : public QWidget {
    Q_OBJECT
public:
    // The switch action receives the avatar button, so the switcher opens at it.
    WorkspaceWelcome(QString name, QString email, std::optional<QString> avatarUrl,
                     std::function<void(QWidget *)> onSwitch, QWidget *parent = nullptr);

    workspace_welcome::Form form() const { return _form; }
    QAbstractButton *avatarButton() const { return _avatarButton; }
    WorkspaceIllustration *illustration() const { return _illustration; }
    QLabel *subtitle() const { return _subtitle; }
    QLabel *headline() const { return _headline; }
    QLabel *emailLabel() const { return _emailLabel; }
    // The two colours of the card's gradient, top left and bottom right.
    std::pair<QColor, QColor> gradient() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout(int width);
    void restyle();
    void makeAvatar(qreal size);

    QString _name;
    QString _email;
    std::optional<QString> _avatarUrl;
    std::function<void(QWidget *)> _onSwitch;
    workspace_welcome::Form _form;
    bool _laidOut = false;

    QLabel *_headline = nullptr;
    QLabel *_subtitle = nullptr;
    QAbstractButton *_avatarButton = nullptr;
    QPointer<OrvelAvatar> _avatar;
    QLabel *_nameLabel = nullptr;
    QLabel *_emailLabel = nullptr;
    QWidget *_accountRow = nullptr;
    WorkspaceIllustration *_illustration = nullptr;
};

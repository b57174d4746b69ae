#pragma once
// A page that obtains one code text from the user and closes with it (trimmed), or with nothing
// when the user leaves it. Where a camera scanner exists it would show the camera; this build runs
// on desktop systems without one, so the page offers the typed (or pasted) entry: "Use code"
// accepts the field's text, Enter in the field does not. Only the first accepted code is returned.
//
//     auto code = co_await navigator->push<QString>(new BarcodeScannerScreen(BarcodeScannerScreen::qrSignIn()));

#include <QString>
#include <QStringList>
#include <QWidget>

class IconButton;
class OrvelInput;
class QLabel;

class BarcodeScannerScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString hint;
        QStringList formats = {QStringLiteral("qrCode")};
        bool allowManualEntry = true;
    };

    // The sign-in approval's scanner: "Scan QR code", QR codes only, typed entry allowed.
    static Options qrSignIn();

    explicit BarcodeScannerScreen(Options options, QWidget *parent = nullptr);

    // Accepts a code: nothing when one was accepted already or the text is blank; otherwise the
    // page closes (pops its navigator) with the trimmed text.
    void accept(const QString &text);
    bool accepted() const { return _accepted; }

    OrvelInput *entry() const { return _entry; }
    IconButton *useButton() const { return _use; }
    QLabel *cameraArea() const { return _camera; }

Q_SIGNALS:
    void codeAccepted(const QString &code);

private:
    Options _options;
    bool _accepted = false;
    QLabel *_camera;
    OrvelInput *_entry = nullptr;
    IconButton *_use = nullptr;
};

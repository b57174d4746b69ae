/*
 * Builds a page with a title bar, a hint, a message area and, if allowed, a field with a button.
 * The button hands the field's text to accept, which lets one code through, announces it by signal
 * and then pops the page with it.
 */
#include "ui/barcode_scanner.h"

#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/orvel_input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

BarcodeScannerScreen::Options BarcodeScannerScreen::qrSignIn() {
    return {.title = QStringLiteral("Scan QR code"),
            .hint = QStringLiteral("Point at a Orvel sign-in code, then tap its terracotta dot."),
            .formats = {QStringLiteral("qrCode")},
            .allowManualEntry = true};
}

BarcodeScannerScreen::BarcodeScannerScreen(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("barcodeScanner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation::orvelPageBar(this, _options.title, {.tabRoot = false}));
    auto *hint = new QLabel(_options.hint, this);
    hint->setObjectName(QStringLiteral("scannerHint"));
    hint->setWordWrap(true);
    hint->setContentsMargins(20, 20, 20, 20);
    column->addWidget(hint);
    // No camera scanner on this platform: the area says where the code goes instead.
    _camera = new QLabel(QStringLiteral("Enter or paste the code below."), this);
    _camera->setObjectName(QStringLiteral("scannerCamera"));
    _camera->setAlignment(Qt::AlignCenter);
    _camera->setWordWrap(true);
    column->addWidget(_camera, 1);
    // Without manual entry _entry and _use stay null, and so do the results of entry() and
    // useButton().
    if (!_options.allowManualEntry) return;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    _entry = new OrvelInput({.label = QStringLiteral("Enter code"), .autofocus = true}, this);
    _entry->setObjectName(QStringLiteral("scannerEntry"));
    if (QLineEdit *line = _entry->lineEdit()) {
        // Codes must arrive as typed, so input methods are asked not to capitalise or predict.
        line->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    }
    row->addWidget(_entry, 1);
    _use = new IconButton(icons::kSend, QStringLiteral("Use code"), this);
    _use->setObjectName(QStringLiteral("useCode"));
    connect(_use, &QAbstractButton::clicked, this, [this] { accept(_entry->text()); });
    row->addWidget(_use, 0, Qt::AlignBottom);
    column->addLayout(row);
}

// A blank text leaves the page open for another try.
void BarcodeScannerScreen::accept(const QString &text) {
    const QString code = text.trimmed();
    if (_accepted || code.isEmpty()) return;
    // Set before the signal, so a slot that calls accept again has no effect.
    _accepted = true;
    // Slots run before the pop and must not delete the page, which is still used below. Without a
    // navigator the signal is the only result.
    Q_EMIT codeAccepted(code);
    if (Navigator *navigator = Navigator::of(this)) navigator->pop(code);
}

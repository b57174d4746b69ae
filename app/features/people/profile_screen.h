#pragma once
// "My profile": the signed-in user's staff profile as the workspace holds it, read-only, in four
// sections, and "My business card", which shows the work contact details as a QR code of a vCard
// and saves that vCard as a file. The desktop has no system share sheet, so the card offers the
// save dialog only; a platform that has one passes it in.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QrCodeView;
class Resource;
class Session;

namespace profile_screen {
// The largest vCard (UTF-8 bytes) drawn as a QR code.
inline constexpr int kMaxQrBytes = 1800;
// The rows of a section, (label, value), only those with a value whose text form is not empty.
QList<std::pair<QString, QString>> sectionRows(const Json &source, const QList<std::pair<const char *, const char *>> &fields);
// "Additional information": one row per label, a later value of a label shown in the first's place.
QList<std::pair<QString, QString>> customRows(const Json &profile);
} // namespace profile_screen

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(Session &session, QWidget *parent = nullptr);
    ~ProfileScreen() override;

    Resource *resource() const { return _resource; }
    Notice *notice() const { return _notice; }
    QLabel *offlineLine() const { return _offline; }
    OrvelButton *businessCardButton() const { return _cardButton; }
    QWidget *sections() const { return _sections; }
    // The profile shown ("profile" of the document, an empty map without one).
    Json profile() const;

    // Opens the business card of the shown profile; completes when it closes.
    QCoro::Task<> openBusinessCard();

private:
    void update();

    QPointer<Session> _session;
    Resource *_resource;
    QProgressBar *_progress;
    Notice *_notice;
    QLabel *_offline;
    QWidget *_sections;
    QVBoxLayout *_sectionColumn;
    OrvelButton *_cardButton = nullptr;
    Json _shown;
};

class BusinessCardScreen : public QWidget {
    Q_OBJECT
public:
    // Hands the bytes to the platform's share sheet under a name and media type.
    using ShareSheet = std::function<QCoro::Task<>(QByteArray bytes, QString name, QString mediaType)>;

    BusinessCardScreen(Json profile, ShareSheet share = {}, QWidget *parent = nullptr);

    QString vcard() const;
    QString fileName() const;
    // Shares (share true) or saves the vCard; one export at a time.
    QCoro::Task<> exportCard(bool share);
    bool exporting() const { return _exporting; }

    QrCodeView *qrCode() const { return _qr; }
    QLabel *tooLong() const { return _tooLong; }
    OrvelButton *shareButton() const { return _share; }
    OrvelButton *saveButton() const { return _save; }
    // Asks where to save the file; tests replace it. Empty: cancelled.
    std::function<QString(const QString &suggested)> chooseSavePath;

private:
    Json _profile;
    ShareSheet _shareSheet;
    bool _exporting = false;
    QrCodeView *_qr = nullptr;
    QLabel *_tooLong = nullptr;
    OrvelButton *_share = nullptr;
    OrvelButton *_save;
};

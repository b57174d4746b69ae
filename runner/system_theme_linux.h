#pragma once
// The desktop's light or dark preference for window frames, and how the frame follows it.

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusVariant;
class QWidget;

// The "color-scheme" setting of the XDG desktop portal, read at start and read again whenever a
// change is announced. Desktops without the portal leave it unknown.
class SystemTheme : public QObject {
    Q_OBJECT
public:
    explicit SystemTheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Reads the setting (asynchronously) and starts following it.
    void start();
    // True for dark, false for light, nothing while unknown or when the desktop has no preference.
    std::optional<bool> prefersDark() const { return _prefersDark; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read();
    void take(const QVariant &value);

    QDBusConnection _bus;
    int _reads = 0;
    std::optional<bool> _prefersDark;
};

// Gives a top-level window's frame the dark or light variant, or the desktop's default for
// nothing. Takes effect where the window manager reads the variant a program asks for (X11);
// elsewhere the frame follows the desktop by itself and this does nothing.
void applyFrameTheme(QWidget *window, std::optional<bool> dark);

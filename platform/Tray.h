#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace platform {

// What an icon in the notification area shows and does.
struct TrayIconSettings {
    QIcon icon;
    QString hint;
    QMenu* popupMenu = nullptr;        // opened by the right mouse button
    std::function<void()> onDoubleClick; // a double click of any mouse button, or a StatusNotifierItem host's click
};

// An icon placed in the notification area; destroying it removes the icon.
class TrayIconHandle {
public:
    virtual ~TrayIconHandle() = default;
    // A new picture and tip for the icon in place.
    virtual void update(const QIcon& icon, const QString& hint) = 0;
    // The notification area's own message at the icon.
    virtual void showMessage(const QString& title, const QString& body, bool critical) = 0;
};

// The desktop's notification area.
class Tray {
public:
    virtual ~Tray() = default;
    // Places an icon; raises Exception when the desktop refuses it (no notification area).
    virtual std::unique_ptr<TrayIconHandle> add(const TrayIconSettings& settings) = 0;
};

// The error text when the desktop refuses the icon.
QString trayRefusedText();

// Watches the application's events for what QSystemTrayIcon leaves out, installed on the application
// while the icon is shown. It tells a double click of any mouse button: QSystemTrayIcon reports a
// double click of the left button only; on an X11 notification area the middle button's double click
// reaches the icon's own widget and nothing else, and the right button's second press goes to the
// icon's menu that its first press opened. And it keeps the icon's tip the desktop's own tooltip.
class TrayIconWatcher : public QObject {
public:
    explicit TrayIconWatcher(std::function<void()> onDoubleClick);

    // Fed with the icon's activations.
    void activated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isWithinDoubleClick(const QElapsedTimer& firstClick);
    bool isSecondMiddleClick(QSystemTrayIcon::ActivationReason reason);
    void doubleClicked();

    std::function<void()> onDoubleClick_;
    QElapsedTimer lastMiddleClick_;
    QElapsedTimer menuOpenedByClick_; // the icon's menu, opened by a right click
    bool pressOnIconWidget_ = false; // the X11 icon's own widget took the latest press
};

// The main window's notification-area icon: its settings are kept while it is inactive, and the icon
// is in the notification area while it is active, or for as long as a message shows. A double click
// (or a StatusNotifierItem host's click) calls the restore handler and then brings the owner window
// back to the front.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(QWidget* owner, const QIcon& icon, const QString& hint, QMenu* popupMenu,
             std::function<void()> onRestore);
    ~TrayIcon() override;

    bool isActive() const { return handle_ != nullptr; }
    // Adding the icon raises Exception when the desktop refuses it; removing an absent icon does nothing.
    void setActive(bool active);
    // The picture and tip, shown at once when the icon is in the notification area, else when it is
    // next added.
    void setLook(const QIcon& icon, const QString& hint);
    // The message at the icon, placed in the notification area for the message's time when it is not
    // active; false when the desktop has no notification area.
    bool showMessage(const QString& title, const QString& body, bool critical);

private:
    void restoreFromDoubleClick();

    QWidget* owner_;
    TrayIconSettings settings_;
    std::function<void()> onRestore_;
    std::unique_ptr<TrayIconHandle> handle_;
    std::unique_ptr<TrayIconHandle> messageHandle_; // placed only for a message, while inactive
    QTimer messageEnd_;
};

} // namespace platform

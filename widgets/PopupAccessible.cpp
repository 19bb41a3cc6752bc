/*
 * Maps windows to their context menus and, on first registration, installs an accessibility
 * factory that answers only for mapped windows. Their interface lists the widget's own children
 * plus, while the menu is visible, the menu last; an entry is dropped when its window is
 * destroyed.
 */
#include "widgets/PopupAccessible.h"

#include <QAccessibleWidget>
#include <QDialog>
#include <QHash>
#include <QMenu>
#include <QPointer>

namespace {

QHash<QObject*, QPointer<QMenu>>& contextMenus()
{
    static QHash<QObject*, QPointer<QMenu>> menus;
    return menus;
}

class WindowWithContextMenu : public QAccessibleWidget {
public:
    WindowWithContextMenu(QWidget* window, QMenu* menu)
        : QAccessibleWidget(window, qobject_cast<QDialog*>(window) ? QAccessible::Dialog : QAccessible::Client),
          menu_(menu)
    {
    }

    int childCount() const override { return QAccessibleWidget::childCount() + (menuOpen() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        // The menu takes the index just past the widget's own children: with 3 of them, it is
        // index 3 of 4.
        if (menuOpen() && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(menu_);
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (menuOpen() && child && child->object() == menu_)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    // A deleted menu leaves the pointer null and counts as closed.
    bool menuOpen() const { return menu_ && menu_->isVisible(); }

    QPointer<QMenu> menu_;
};

QAccessibleInterface* windowsWithContextMenus(const QString& /*className*/, QObject* object)
{
    const auto found = contextMenus().constFind(object);
    // Returning null leaves unmapped objects to Qt's other factories and its default.
    if (found == contextMenus().cend())
        return nullptr;
    return new WindowWithContextMenu(static_cast<QWidget*>(object), found.value());
}

} // namespace

void exposeContextMenu(QWidget* window, QMenu* menu)
{
    static const bool installed = [] {
        QAccessible::installFactory(windowsWithContextMenus);
        return true;
    }();
    Q_UNUSED(installed);
    contextMenus().insert(window, menu);
    QObject::connect(window, &QObject::destroyed, [window] { contextMenus().remove(window); });
}

#include "app/MemoView.h"
#include "app/UnitMain.h"
#include "desktop/UnitAbout.h"
#include "records/UnitGraph.h"
#include "records/UnitList.h"
#include "settings/UnitPref.h"
#include "support/DialogRecorder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTest>

// Screen readers and UI automation meet the program as a user does: every control a user can act on,
// and every menu item, has a name.
class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyControlAndMenuItemIsNamed()
    {
        DialogRecorder dialogs;
        TFormMain main(programPaths());
        TFormAbout about;
        TFormGraph graph;
        TFormList list(programPaths().LogsFolder);
        TFormPref pref;
        QStringList unnamed;
        for (QWidget* window : QList<QWidget*>{&main, &about, &graph, &list, &pref}) {
            for (QWidget* control : window->findChildren<QWidget*>()) {
                if (isActionable(control) && accessibleName(control).isEmpty())
                    unnamed << window->objectName() + "/" + control->objectName();
            }
            for (QMenu* menu : window->findChildren<QMenu*>()) {
                for (QAction* item : menu->actions()) {
                    if (!item->isSeparator() && item->text().remove('&').trimmed().isEmpty())
                        unnamed << window->objectName() + "/" + menu->objectName() + "/" + item->objectName();
                }
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    // A context menu is a pop-up window, which Qt leaves out of the accessible tree: each window shows
    // its own, while it is open, as its last child, so that a screen reader walking the tree meets it.
    void openContextMenusAreInTheirWindowsTree()
    {
        DialogRecorder dialogs;
        TFormGraph graph;
        TFormList list(programPaths().LogsFolder);
        for (QWidget* window : QList<QWidget*>{&graph, &list}) {
            window->show();
            auto* menu = window->findChild<QMenu*>(QStringLiteral("PopupMenu"));
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
            const int closedChildren = face->childCount();
            for (int i = 0; i < closedChildren; ++i)
                QVERIFY(face->child(i)->object() != menu);

            menu->popup(window->mapToGlobal(QPoint(10, 10)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QCOMPARE(face->childCount(), closedChildren + 1);
            QAccessibleInterface* shown = face->child(closedChildren);
            QCOMPARE(shown->object(), menu);
            QCOMPARE(face->indexOfChild(shown), closedChildren);
            QVERIFY(!shown->text(QAccessible::Name).isEmpty());
            QVERIFY(shown->childCount() >= 2);

            menu->close();
            QCOMPARE(face->childCount(), closedChildren);
            window->hide();
        }
    }

private:
    static bool isActionable(QWidget* control)
    {
        // The parts Qt builds inside a control (a view's header, a combo box's drop-down list) are
        // reached through the control itself; a control kept hidden is never met.
        const QString name = control->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || control->isHidden())
            return false;
        return qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
            || qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QAbstractItemView*>(control)
            || qobject_cast<MemoView*>(control);
    }

    static QString accessibleName(QWidget* control)
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        return face ? face->text(QAccessible::Name).trimmed() : QString();
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

#pragma once

class QMenu;
class QWidget;

// A context menu is a window of its own, and Qt leaves pop-up windows out of the application's
// accessible tree, so a screen reader walking the tree never meets one, while the main menus are
// reached through the menu bar. A window given its context menu here shows that menu, while it is
// open, as its own last accessible child. Call it before the window is first asked for.
void exposeContextMenu(QWidget* window, QMenu* menu);

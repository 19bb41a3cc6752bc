/*
 * Looks up the main window's controls and actions by their object names, so tests can drive the
 * window without its form. Each member is filled in by find, which stops the test program with
 * qFatal when a name is missing, so every pointer in a constructed MainForm is non-null. The
 * pointers are borrowed from the window, which stays their owner, so a MainForm must not outlive
 * it.
 */
#pragma once

#include "app/MemoView.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QAbstractItemView>
#include <QtGlobal>

// The main window's controls that the tests drive, found by their object names as a user's tools find
// them (the window keeps its form to itself).
struct MainForm {
    // The members are initialised in their declaration order below, which this list follows; one
    // find runs per control, each a search of the window's children.
    explicit MainForm(const QObject& window)
        : HostEdit(find<QComboBox>(window, "HostEdit")), SpinEdit(find<QSpinBox>(window, "SpinEdit")),
          DisplayMemo(find<MemoView>(window, "DisplayMemo")), ListView(find<QAbstractItemView>(window, "ListView")),
          PopupMenu(find<QMenu>(window, "PopupMenu")), PingButton(find<QToolButton>(window, "PingButton")),
          CancelButton(find<QToolButton>(window, "CancelButton")), LocalButton(find<QToolButton>(window, "LocalButton")),
          SystrayButton(find<QToolButton>(window, "SystrayButton")), HelpButton(find<QToolButton>(window, "HelpButton")),
          mPing(find<QAction>(window, "mPing")), mAnnuler(find<QAction>(window, "mAnnuler")),
          mEffacerlesresultats(find<QAction>(window, "mEffacerlesresultats")),
          EffacerlalistedesHosts1(find<QAction>(window, "EffacerlalistedesHosts1")),
          mInformationslocales(find<QAction>(window, "mInformationslocales")),
          mOptionsinternet(find<QAction>(window, "mOptionsinternet")), mSystray(find<QAction>(window, "mSystray")),
          pRestaure(find<QAction>(window, "pRestaure")), mAidedeEchomir(find<QAction>(window, "mAidedeEchomir")),
          mSiteWebdAMB(find<QAction>(window, "mSiteWebdAMB")), mApropos(find<QAction>(window, "mApropos")),
          pAPropos(find<QAction>(window, "pAPropos")), pQuitter(find<QAction>(window, "pQuitter"))
    {
    }

    // A control renamed in the window's form makes construction fail here, not at a later use of a
    // null pointer.
    QComboBox* HostEdit;
    QSpinBox* SpinEdit;
    MemoView* DisplayMemo;
    QAbstractItemView* ListView;
    QMenu* PopupMenu;
    QToolButton* PingButton;
    QToolButton* CancelButton;
    QToolButton* LocalButton;
    QToolButton* SystrayButton;
    QToolButton* HelpButton;
    QAction* mPing;
    QAction* mAnnuler;
    QAction* mEffacerlesresultats;
    QAction* EffacerlalistedesHosts1;
    QAction* mInformationslocales;
    QAction* mOptionsinternet;
    QAction* mSystray;
    QAction* pRestaure;
    QAction* mAidedeEchomir;
    QAction* mSiteWebdAMB;
    QAction* mApropos;
    QAction* pAPropos;
    QAction* pQuitter;

private:
    template <class Control>
    static Control* find(const QObject& window, const char* name)
    {
        // findChild searches recursively by default, so controls nested inside other widgets or
        // layouts are found too.
        auto* control = window.findChild<Control*>(QString::fromLatin1(name));
        if (!control)
            qFatal("the main window has no %s", name);
        return control;
    }
};

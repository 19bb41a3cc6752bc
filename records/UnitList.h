#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class TFormList;
}
class QMenu;
class QAction;

// The record list window: one line per record in the logs folder (date, reverse name, address); a
// record opens in the graph window or is deleted from here.
class TFormList : public QWidget {
    Q_OBJECT
public:
    // logsFolder: where the run records are, with a trailing "/".
    explicit TFormList(QString logsFolder, QWidget* parent = nullptr);
    ~TFormList() override;

    Ui::TFormList* ui;
    QMenu* PopupMenu;
    QAction* pVoirlalog;
    QAction* pSupprimerlalog;
    QAction* pExporter;

    void FormShow();
    void Recherche();
    void ListBoxLogDblClick();
    void pSupprimerlalogClick();
    // Saves the selected record's passes as CSV where the user chooses.
    void pExporterClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QString LogsFolder;
    void popupOnSelectedLine();
};

// Created at start-up, hidden; lives until the program ends.
extern TFormList* FormList;

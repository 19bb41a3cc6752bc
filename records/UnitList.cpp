/*
 * Lists the record files of LogsFolder and opens, deletes or exports the selected one. Recherche
 * fills two lists in step: the hidden ListBoxFile holds each record's path and the visible
 * ListBoxLog its line, so a row taken from the visible list picks the path from the hidden one.
 * Opening sets GraphFile and GraphTitle, closes the list and runs FormGraph modally. An event
 * filter on the list and its viewport takes right-clicks, double-clicks and the menu keys, so each
 * action applies to the selected line.
 */
#include "records/UnitList.h"

#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/Service.h"
#include "records/RecordExport.h"
#include "records/RecordFile.h"
#include "records/RecordsInProgress.h"
#include "records/UnitGraph.h"
#include "ui_UnitList.h"
#include "widgets/ErrorBoundary.h"
#include "widgets/PopupAccessible.h"
#include "widgets/Pictures.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>

TFormList* FormList = nullptr;

namespace {

// Pixel height of each line, set as its size hint in Recherche; width -1 leaves the width to the
// list.
constexpr int RowHeight = 13;

// The FolderListing service currently registered; every folder access here goes through it.
platform::FolderListing& folders()
{
    return platform::Service<platform::FolderListing>::current();
}

// The line of one record: date - domaine (ip), a missing value reading as 0.
QString listLine(const QString& path)
{
    const RecordValues record = RecordValues::read(path);
    const QString date = record.value(QStringLiteral("date"));
    const QString domaine = record.value(QStringLiteral("domaine"));
    const QString ip = record.value(QStringLiteral("ip"));
    return date + QStringLiteral(" - ") + domaine + QStringLiteral(" (") + ip + QStringLiteral(")");
}

// The row of the selected line, -1 when none is selected.
int selectedLine(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

} // namespace

TFormList::TFormList(QString logsFolder, QWidget* parent)
    : QWidget(parent), ui(new Ui::TFormList), PopupMenu(new QMenu(this)),
      pVoirlalog(PopupMenu->addAction(PictureIcon(QStringLiteral(":/images/10")), QStringLiteral("Voir la log"))),
      pSupprimerlalog(PopupMenu->addAction(PictureIcon(QStringLiteral(":/images/3")), QStringLiteral("Supprimer la log"))),
      pExporter(PopupMenu->addAction(QStringLiteral("Exporter en CSV..."))),
      LogsFolder(std::move(logsFolder))
{
    ui->setupUi(this);
    PopupMenu->setAccessibleName(QStringLiteral("Menu des logs"));
    exposeContextMenu(this, PopupMenu);
    pExporter->setObjectName(QStringLiteral("pExporter"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    move(273, 235);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    pVoirlalog->setObjectName(QStringLiteral("pVoirlalog"));
    pSupprimerlalog->setObjectName(QStringLiteral("pSupprimerlalog"));
    ui->JvgWizardHeader->setTitle(QStringLiteral("Liste des logs enregistrés"));
    ui->JvgWizardHeader->setComment(QStringLiteral("Double clic ou clic droit sur un enregistrement pour "
                                                   "l'afficher. Clic droit pour éffacer un enregistrement."));
    ui->JvgWizardHeader->setSymbol(PictureIcon(QStringLiteral(":/records/mouse")).pixmap(35, 35));
    // Carries the paths for lookup only and never shows.
    ui->ListBoxFile->hide();
    // The list's own mouse handling would move the selection on a right-click and only knows
    // double-clicks on lines; both are taken here.
    ui->ListBoxLog->viewport()->installEventFilter(this);
    ui->ListBoxLog->installEventFilter(this);
    // With CustomContextMenu the list emits customContextMenuRequested instead of handling the
    // menu; the point is mapped from the viewport to the screen.
    ui->ListBoxLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->ListBoxLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(ui->ListBoxLog->viewport()->mapToGlobal(at)); });
    connect(pVoirlalog, &QAction::triggered, this, [this] { runGuarded([this] { ListBoxLogDblClick(); }); });
    connect(pSupprimerlalog, &QAction::triggered, this, [this] { runGuarded([this] { pSupprimerlalogClick(); }); });
    connect(pExporter, &QAction::triggered, this, [this] { runGuarded([this] { pExporterClick(); }); });
}

TFormList::~TFormList()
{
    delete ui;
}

void TFormList::FormShow()
{
    // A non-zero code becomes an exception, so the list is refilled only once the folder is
    // current.
    if (const int error = folders().setCurrentFolder(LogsFolder); error != 0)
        throw Exception(platform::ioErrorText(error));
    Recherche();
}

void TFormList::Recherche()
{
    // Both lists are cleared and filled together; they must keep the same count and order, since
    // every lookup pairs them by row.
    ui->ListBoxFile->clear();
    ui->ListBoxLog->clear();
    for (const QString& name : folders().entries(LogsFolder, RecordFilePattern)) {
        // The name is appended to LogsFolder as is, so LogsFolder needs its trailing separator.
        const QString path = LogsFolder + name;
        ui->ListBoxFile->addItem(path);
        auto* line = new QListWidgetItem(listLine(path), ui->ListBoxLog);
        line->setSizeHint(QSize(-1, RowHeight));
    }
    // The first line is made current so the pop-up and the keys have a line to act on straight
    // after a refresh.
    if (ui->ListBoxLog->count() > 0)
        ui->ListBoxLog->setCurrentRow(0);
}

void TFormList::ListBoxLogDblClick()
{
    if (const int selected = selectedLine(ui->ListBoxLog); selected >= 0) {
        GraphFile = ui->ListBoxFile->item(selected)->text();
        GraphTitle = ui->ListBoxLog->item(selected)->text();
    }
    // The list closes before the graph runs; exec blocks until the graph closes, then both globals
    // are emptied.
    close();
    FormGraph->exec();
    GraphFile.clear();
    GraphTitle.clear();
}

void TFormList::pSupprimerlalogClick()
{
    const int selected = selectedLine(ui->ListBoxLog);
    const QString path = selected >= 0 ? ui->ListBoxFile->item(selected)->text() : QString();
    // Its run would make it again at its next value, without what it wrote so far.
    if (selected >= 0 && RecordsInProgress::contains(path))
        throw Exception(QStringLiteral("Le fichier log %1 est celui d'un ping en cours : il ne peut pas être "
                                       "éffacé avant la fin du ping.")
                            .arg(path));
    platform::Dialogs& dialogs = platform::Service<platform::Dialogs>::current();
    if (!dialogs.confirm(QStringLiteral("Etes vous certain de vouloir éffacer cet enregistrement?"), true))
        return;
    if (selected >= 0) {
        // The record stays listed, and the user learns why it is still there.
        if (const int error = folders().deleteFile(path); error != 0)
            throw Exception(QStringLiteral("Impossible de supprimer le fichier \"%1\". %2")
                                .arg(path, platform::systemErrorText(error)));
        // Success is announced only when the file is gone after deleteFile reported no error.
        if (!folders().fileExists(path))
            dialogs.information(QStringLiteral("Fichier log ") + path + QStringLiteral(" éffacé!"));
    }
    // Reloading from the folder drops a deleted record and keeps one that could not be removed.
    Recherche();
}

void TFormList::pExporterClick()
{
    const int selected = selectedLine(ui->ListBoxLog);
    if (selected < 0)
        return;
    const QString record = ui->ListBoxFile->item(selected)->text();
    const QString path = askExportFile(QStringLiteral("Exporter en CSV"), record, QStringLiteral(".csv"),
                                       QStringLiteral("Fichiers CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // The record is read again from its file; a pass count that is not an integer raises through
    // StrToInt.
    const RecordValues values = RecordValues::read(record);
    saveExport(path, recordCsv(values, StrToInt(values.passCountText())));
}

// From the keyboard the pop-up opens on the selected line, as a right-click would open it under the mouse.
void TFormList::popupOnSelectedLine()
{
    QListWidget* list = ui->ListBoxLog;
    const int selected = selectedLine(list);
    const QRect line = selected >= 0 ? list->visualItemRect(list->item(selected)) : QRect();
    // With no selection the empty QRect is invalid and the menu opens at the viewport's top-left
    // corner; otherwise just below the line's left end.
    const QPoint at = line.isValid() ? line.bottomLeft() : QPoint(0, 0);
    PopupMenu->popup(list->viewport()->mapToGlobal(at));
}

void TFormList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // As in the graph window, only a show from the program refills the list, not a restore after
    // minimising.
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

bool TFormList::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses on the list: Menu or Shift+F10 open the pop-up and are consumed; any other key
    // goes on to the list.
    if (watched == ui->ListBoxLog && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu
            || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        if (menuKey)
            popupOnSelectedLine();
        return menuKey;
    }
    // The list's own events other than key presses go to the base filter.
    if (watched != ui->ListBoxLog->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // The context-menu event that follows a right-click is neither a press nor a release, so it
    // still reaches the list and customContextMenuRequested.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // A right-click leaves the selection where it is: the pop-up acts on the selected line.
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::MouseButtonDblClick:
        // Every double-click is consumed, so the list's own double-click handling never runs; a
        // left one anywhere in the viewport opens the selected record.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            runGuarded([this] { ListBoxLogDblClick(); });
        return true;
    default:
        return false;
    }
}

#include "app/UnitMain.h"

#include "app/ResultsModel.h"

#include "desktop/UnitAbout.h"
#include "platform/AnsiText.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Service.h"
#include "settings/UnitReg.h"
#include "ui_UnitMain.h"
#include "widgets/ErrorBoundary.h"
#include "widgets/Pictures.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QToolBar>
#include <QTranslator>

namespace {

// The lighter end of an active title bar's gradient, whose colour the desktop's selection colour
// stands in for.
QColor gradientActiveCaptionColor()
{
    const QColor caption = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const QColor window = QApplication::palette().color(QPalette::Window);
    return QColor((caption.red() + 2 * window.red()) / 3, (caption.green() + 2 * window.green()) / 3,
                  (caption.blue() + 2 * window.blue()) / 3);
}

// The lines of host.dat: a line ends at CR, LF or CR LF; a last line without its end still counts;
// nothing after a NUL byte is read.
QStringList hostLines(QByteArray bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString text = platform::fromAnsi(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < size && text[end] == QLatin1Char('\r') && end + 1 < size && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

QString fullPath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The program's icon at each size it was rendered at, so that no desktop has to scale it.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64, 128})
        icon.addPixmap(Picture(QStringLiteral(":/images/echomir-%1").arg(size)));
    return icon;
}

} // namespace

bool InstallQtFrench()
{
    static QTranslator qtFrench;
    if (!qtFrench.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&qtFrench);
    return true;
}

TFormMain::TFormMain(ProgramPaths paths, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TFormMain), startPaths_(std::move(paths))
{
    ui->setupUi(this);
    setWindowIcon(programIcon());
    setImages();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);

    results_ = new ResultsModel(target_.passes(), this);
    ui->DisplayMemo->setPassStore(target_.passes());
    ui->LiveGraph->setTarget(target_);
    ui->ListView->setModel(results_);
    const int columnWidths[] = {100, 200, 100, 100, 50};
    for (int column = 0; column < 5; ++column)
        ui->ListView->setColumnWidth(column, columnWidths[column]);
    ui->Splitter->setStretchFactor(ui->Splitter->indexOf(ui->ListView), 1);
    ui->Splitter->setSizes({160, height(), 120});
    ui->HostEdit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setUpToolBarExtension();

    QPalette shape = ui->ShapeTop->palette();
    shape.setColor(QPalette::Window, gradientActiveCaptionColor());
    ui->ShapeTop->setPalette(shape);
    // The splitter's bars are painted here (eventFilter) rather than by a style sheet, which would
    // restyle the table and the memo as well, at a cost at every start.
    for (int pane = 1; pane < ui->Splitter->count(); ++pane)
        ui->Splitter->handle(pane)->installEventFilter(this);

    StatusPanel = new QLabel(ui->StatusBar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    // 200 pixels wide; being the last panel, it reaches the bar's right edge, so that long hints show
    // whole.
    StatusPanel->setMinimumWidth(200);
    ui->StatusBar->addWidget(StatusPanel, 1);

    // The menu shortcuts belong to the whole window: an edit box with the focus must not keep
    // Delete or Ctrl+Delete for itself.
    for (QWidget* editor : {static_cast<QWidget*>(ui->HostEdit), static_cast<QWidget*>(ui->HostEdit->lineEdit()),
                            static_cast<QWidget*>(ui->SpinEdit), static_cast<QWidget*>(ui->DisplayMemo)})
        editor->installEventFilter(this);

    connectGuarded(ui->mQuitter, &QAction::triggered, this, &TFormMain::mQuitterClick);
    connectGuarded(ui->pQuitter, &QAction::triggered, this, &TFormMain::mQuitterClick);
    connectGuarded(ui->mEffacerlesresultats, &QAction::triggered, this, &TFormMain::mEffacerlesresultatsClick);
    connectGuarded(ui->EffacerlalistedesHosts1, &QAction::triggered, this, &TFormMain::EffacerlalistedesHosts1Click);
    connectRunCommands();
    connectRecordCommands();
    connectDesktopCommands();
    connectChartCommands();
    connectRouteCommands();
    runGuarded([this] { FormCreate(); });
}

// The pictures of the commands, by their index in the image list (resources/images).
void TFormMain::setImages()
{
    const std::pair<QAction*, int> actions[] = {
        {ui->mPing, 5}, {ui->mAnnuler, 4}, {ui->mQuitter, 9}, {ui->mEffacerlesresultats, 6},
        {ui->EffacerlalistedesHosts1, 3}, {ui->mGraphique, 10}, {ui->mPreferences, 12},
        {ui->mInformationslocales, 11}, {ui->mOptionsinternet, 2}, {ui->mSystray, 7}, {ui->mAidedeEchomir, 0},
        {ui->pRestaure, 8}, {ui->pQuitter, 9}};
    for (const auto& [action, index] : actions)
        action->setIcon(PictureIcon(QStringLiteral(":/images/%1").arg(index)));
    const std::pair<QToolButton*, int> buttons[] = {{ui->PingButton, 5},    {ui->CancelButton, 4},
                                                    {ui->GraphButton, 10},  {ui->bPreferences, 12},
                                                    {ui->LocalButton, 11},  {ui->SystrayButton, 7},
                                                    {ui->HelpButton, 0}};
    for (const auto& [button, index] : buttons)
        button->setIcon(PictureIcon(QStringLiteral(":/images/%1").arg(index)));
    ui->StopButton->setIcon(PictureIcon(QStringLiteral(":/images/stop")));
    ui->mArreter->setIcon(PictureIcon(QStringLiteral(":/images/stop")));
    ui->WatchButton->setIcon(PictureIcon(QStringLiteral(":/images/watch")));
    ui->mSurveiller->setIcon(PictureIcon(QStringLiteral(":/images/watch")));
}

// The toolbar's own extension button, shown when the window is too narrow for every command, opens a
// menu of the commands that did not fit. The toolbar lies inside the window, below the gradient strip,
// rather than in a toolbar area of the window, where Qt would unfold it in place; outside such an area
// Qt offers only actions in its menu and turns the button off when only widgets are left out, as our
// buttons are (eventFilter keeps it on).
void TFormMain::setUpToolBarExtension()
{
    extension_ = ui->ToolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (!extension_)
        return;
    QToolButton* extension = extension_;
    extension->installEventFilter(this);
    extension->setAccessibleName(ToolBarExtensionName);
    extension->setToolTip(ToolBarExtensionName);
    auto* overflow = new QMenu(extension);
    overflow->setObjectName(QStringLiteral("ToolBarOverflow"));
    connect(overflow, &QMenu::aboutToShow, this, [this, overflow] { fillToolBarOverflow(*overflow); });
    extension->setMenu(overflow);
    extension->setPopupMode(QToolButton::InstantPopup);
}

void TFormMain::fillToolBarOverflow(QMenu& overflow)
{
    overflow.clear();
    for (QAction* item : ui->ToolBar->actions()) {
        QWidget* widget = ui->ToolBar->widgetForAction(item);
        if (!widget || !widget->isHidden())
            continue;
        if (auto* button = qobject_cast<QToolButton*>(widget)) {
            QAction* command = overflow.addAction(button->icon(), button->accessibleName());
            command->setEnabled(button->isEnabled());
            connect(command, &QAction::triggered, button, &QToolButton::click);
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QAction* option = overflow.addAction(box->text().remove(QLatin1Char('&')));
            option->setCheckable(true);
            option->setChecked(box->isChecked());
            option->setEnabled(box->isEnabled());
            connect(option, &QAction::triggered, box, &QCheckBox::click);
        }
    }
}

TFormMain::~TFormMain()
{
    delete ui;
}

void TFormMain::FormCreate()
{
    setWindowTitle(QStringLiteral("Echomir ") + GetVersionText());
    installHints();
    paths_ = startPaths_;
    if (!paths_.LayoutError.isEmpty())
        throw Exception(paths_.LayoutError);
}

void TFormMain::FormShow()
{
    LoadHostList();
    if (ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("flag")) != QLatin1String("1")) {
        for (const char* name : {"flag", "sound", "graph"})
            WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name), QStringLiteral("1"));
    }
    applyStoredSettings();
}

void TFormMain::HostEditKeyDown(int Key)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        PingButtonClick();
}

void TFormMain::mQuitterClick()
{
    close();
}

void TFormMain::mEffacerlesresultatsClick()
{
    results_->clear();
    ui->DisplayMemo->clear();
    target_.clearPasses();
}

void TFormMain::EffacerlalistedesHosts1Click()
{
    if (!platform::Service<platform::Dialogs>::current().confirm(QStringLiteral("Effacer la liste des Hosts saisie?"),
                                                                  true))
        return;
    replaceHostItems({});
    SaveHostList();
}

QString TFormMain::HostListFile() const
{
    return paths_.ProgramFolder + QStringLiteral("host.dat");
}

void TFormMain::LoadHostList()
{
    QByteArray bytes;
    if (const int error = platform::readWholeFile(HostListFile(), bytes))
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2")
                            .arg(fullPath(HostListFile()), platform::systemErrorText(error)));
    replaceHostItems(hostLines(std::move(bytes)));
}

QStringList TFormMain::savedHostItems() const
{
    QByteArray bytes;
    if (platform::readWholeFile(HostListFile(), bytes) != 0)
        return {};
    return hostLines(std::move(bytes));
}

void TFormMain::replaceHostItems(const QStringList& items)
{
    // The box keeps the text being typed; only its list changes.
    const QString typed = ui->HostEdit->currentText();
    ui->HostEdit->clear();
    ui->HostEdit->addItems(items);
    ui->HostEdit->setCurrentIndex(-1);
    ui->HostEdit->setEditText(typed);
}

void TFormMain::SaveHostList()
{
    QString text;
    for (int index = 0; index < ui->HostEdit->count(); ++index)
        text += platform::visibleText(ui->HostEdit->itemText(index)) + QStringLiteral("\r\n");
    if (const int error = platform::replaceFileAtomically(HostListFile(), platform::toAnsi(text)))
        throw Exception(QStringLiteral("Impossible de créer le fichier \"%1\". %2")
                            .arg(fullPath(HostListFile()), platform::systemErrorText(error)));
}

bool TFormMain::isWindowShortcut(const QKeyEvent& key) const
{
    // The keypad's keys (Del with Num Lock off) trigger the same shortcuts as the main block's.
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    const auto actions = findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(),
                       [&](const QAction* action) { return action->shortcut() == pressed; });
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == extension_ && event->type() == QEvent::EnabledChange && !extension_->isEnabled())
        extension_->setEnabled(true);
    if (event->type() == QEvent::Paint) {
        if (auto* bar = qobject_cast<QSplitterHandle*>(watched)) {
            QPainter(bar).fillRect(bar->rect(), gradientActiveCaptionColor());
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride && isWindowShortcut(*static_cast<QKeyEvent*>(event)))
        return true; // not accepted: the window's shortcut runs
    if (event->type() == QEvent::KeyPress && watched == ui->HostEdit) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        runGuarded([this, key] { HostEditKeyDown(key); });
        // Enter only starts the run. Left to the combo box, it would put the first list item that
        // matches the text without regard to case in place of the text as typed.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // During a run the window closes once its current pass is over.
    if (run_ && run_->holdCloseRequest()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, whichever other windows are still open.
    if (event->isAccepted())
        QCoreApplication::quit();
}

#include "app/UnitMain.h"

#include "app/ErrorBoundary.h"
#include "desktop/UnitAbout.h"
#include "platform/AnsiText.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/ProgramFile.h"
#include "platform/Service.h"
#include "settings/UnitReg.h"
#include "ui_UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QTranslator>

QString ProgramFolder;
QString LogsFolder;

namespace {

constexpr int HintPauseMs = 500;
constexpr int HintShowMs = 2500;

// The hint delays of the desktop the program was made for: a hint comes after the pointer has rested
// 500 ms and goes 2500 ms later (Qt's own are 700 ms and 10 s).
class HintDelayStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return HintPauseMs;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return HintShowMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Shows the application's tooltips in a TMyHint, in the hint colour, for every window of the program.
class ApplicationHints : public QObject {
public:
    static void install(const QColor& hintColor)
    {
        static ApplicationHints* hints = nullptr;
        if (!hints) {
            hints = new ApplicationHints(qApp);
            qApp->installEventFilter(hints);
        }
        hints->hintColor_ = hintColor;
        if (!dynamic_cast<HintDelayStyle*>(QApplication::style()))
            QApplication::setStyle(new HintDelayStyle);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            return showHint(qobject_cast<QWidget*>(watched), static_cast<QHelpEvent*>(event)->globalPos());
        case QEvent::Leave:
            if (watched == hinted_)
                hide();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit ApplicationHints(QObject* parent) : QObject(parent)
    {
        hideTimer_.setSingleShot(true);
        hideTimer_.setInterval(HintShowMs);
        connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { window_.reset(); });
    }
    ~ApplicationHints() override { window_.reset(); }

    // The hint of the widget or of its nearest enclosing widget that has one. A widget chain without
    // any is left to Qt (item views show their items' own tips).
    bool showHint(QWidget* widget, const QPoint& pointer)
    {
        QWidget* owner = widget;
        while (owner && owner->toolTip().isEmpty() && !owner->isWindow())
            owner = owner->parentWidget();
        if (!owner || owner->toolTip().isEmpty())
            return false;
        if (!window_)
            window_ = std::make_unique<TMyHint>();
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, hintColor_);
        window_->setPalette(palette);
        window_->ActivateHint(window_->CalcHintRect(owner->toolTip(), pointer), owner->toolTip());
        hinted_ = widget;
        hideTimer_.start();
        return true;
    }

    void hide()
    {
        hideTimer_.stop();
        hinted_ = nullptr;
        if (window_)
            window_->hide();
    }

    std::unique_ptr<TMyHint> window_;
    QPointer<QWidget> hinted_;
    QTimer hideTimer_;
    QColor hintColor_;
};

// The colour of an active window's title bar: the desktop's selection colour stands in for it.
QColor activeCaptionColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

// The lighter end of an active title bar's gradient.
QColor gradientActiveCaptionColor()
{
    const QColor caption = activeCaptionColor();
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

} // namespace

bool InstallQtFrench()
{
    static QTranslator qtFrench;
    if (!qtFrench.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&qtFrench);
    return true;
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TFormMain)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);

    const int columnWidths[] = {100, 200, 100, 100, 50};
    for (int column = 0; column < 5; ++column)
        ui->ListView->setColumnWidth(column, columnWidths[column]);
    ui->Splitter->setStretchFactor(0, 1);
    ui->Splitter->setSizes({height(), 120});
    ui->HostEdit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    QPalette shape = ui->ShapeTop->palette();
    shape.setColor(QPalette::Window, gradientActiveCaptionColor());
    ui->ShapeTop->setPalette(shape);
    ui->Splitter->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; }").arg(gradientActiveCaptionColor().name()));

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

    const auto guarded = [this](void (TFormMain::*handler)()) {
        return [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ui->mQuitter, &QAction::triggered, this, guarded(&TFormMain::mQuitterClick));
    connect(ui->pQuitter, &QAction::triggered, this, guarded(&TFormMain::mQuitterClick));
    connect(ui->mEffacerlesresultats, &QAction::triggered, this, guarded(&TFormMain::mEffacerlesresultatsClick));
    connect(ui->EffacerlalistedesHosts1, &QAction::triggered, this, guarded(&TFormMain::EffacerlalistedesHosts1Click));
    connectRunCommands();
    connectRecordCommands();
    connectDesktopCommands();
    runGuarded([this] { FormCreate(); });
}

TFormMain::~TFormMain()
{
    delete ui;
}

void TFormMain::FormCreate()
{
    setWindowTitle(QStringLiteral("Echomir ") + GetVersionText());
    installHints();
    const QString programFile = platform::Service<platform::ProgramFile>::current().path();
    const platform::ProgramFolderChoice choice =
        platform::chooseProgramFolder(QFileInfo(programFile).absolutePath() + QLatin1Char('/'));
    ProgramFolder = choice.folder;
    LogsFolder = ProgramFolder + QStringLiteral("logs/");
    if (!choice.error.isEmpty())
        throw Exception(choice.error);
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
    ui->ListView->clear();
    ui->DisplayMemo->clear();
}

void TFormMain::EffacerlalistedesHosts1Click()
{
    if (!platform::Service<platform::Dialogs>::current().confirm(QStringLiteral("Effacer la liste des Hosts saisie?"),
                                                                  true))
        return;
    replaceHostItems({});
    SaveHostList();
}

void TFormMain::ShowHint()
{
    StatusPanel->setText(QLatin1Char(' ') + applicationHint_);
}

QString TFormMain::HostListFile() const
{
    return ProgramFolder + QStringLiteral("host.dat");
}

void TFormMain::LoadHostList()
{
    QByteArray bytes;
    if (const int error = platform::readWholeFile(HostListFile(), bytes))
        throw Exception(QStringLiteral("Impossible d'ouvrir le fichier \"%1\". %2")
                            .arg(fullPath(HostListFile()), platform::systemErrorText(error)));
    replaceHostItems(hostLines(std::move(bytes)));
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
        text += ui->HostEdit->itemText(index) + QStringLiteral("\r\n");
    if (const int error = platform::replaceFileAtomically(HostListFile(), platform::toAnsi(text)))
        throw Exception(QStringLiteral("Impossible de créer le fichier \"%1\". %2")
                            .arg(fullPath(HostListFile()), platform::systemErrorText(error)));
}

void TFormMain::installHints()
{
    ApplicationHints::install(activeCaptionColor());
    hintEventBound_ = true;
}

bool TFormMain::isWindowShortcut(const QKeyEvent& key) const
{
    // The keypad's keys (Del with Num Lock off) trigger the same shortcuts as the main block's.
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    const auto actions = findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(),
                       [&](const QAction* action) { return action->shortcut() == pressed; });
}

bool TFormMain::event(QEvent* event)
{
    // Status tips are the application's hint: the control under the pointer or the highlighted
    // menu item. They reach the status panel only through ShowHint.
    if (event->type() == QEvent::StatusTip) {
        const QString hint = static_cast<QStatusTipEvent*>(event)->tip();
        if (hintEventBound_ && hint != applicationHint_) {
            applicationHint_ = hint;
            ShowHint();
        }
        return true;
    }
    return QMainWindow::event(event);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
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
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, whichever other windows are still open.
    if (event->isAccepted())
        QCoreApplication::quit();
}

TMyHint::TMyHint(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

QRect TMyHint::CalcHintRect(const QString& text, const QPoint& pointer) const
{
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    const int screenWidth = (screen ? screen : QGuiApplication::primaryScreen())->geometry().width();
    const QRect extent = fontMetrics().boundingRect(QRect(0, 0, screenWidth, 0), Qt::TextWordWrap, text);
    // Below the pointer's picture, as the desktop places its own tips.
    return QRect(pointer + QPoint(0, 20), QSize(extent.width() + 6, extent.height() + 2));
}

void TMyHint::ActivateHint(const QRect& rect, const QString& text)
{
    QRect bounds = rect;
    bounds.setWidth(bounds.width() + fontMetrics().horizontalAdvance(QStringLiteral("ABCD")));
    setGeometry(bounds);

    // A rounded rectangle far larger than the window: from (0, -15) to (2W, 2H), corners rounded by an
    // ellipse W wide and H high, so that only a tall hint loses an arc at its upper-left corner.
    const int w = width();
    const int h = height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, -15, 2 * w, 2 * h + 15), w / 2.0, h / 2.0);
    FRegion = QRegion(shape.toFillPolygon().toPolygon());
    setMask(FRegion);

    text_ = text;
    bounds.setHeight(bounds.height() + 4);
    const QScreen* screen = QGuiApplication::screenAt(bounds.topLeft());
    const QRect desktop = (screen ? screen : QGuiApplication::primaryScreen())->geometry();
    if (bounds.right() > desktop.right())
        bounds.moveRight(desktop.right());
    if (bounds.bottom() > desktop.bottom())
        bounds.moveBottom(desktop.bottom());
    bounds.moveLeft(std::max(bounds.left(), desktop.left()));
    bounds.moveTop(std::max(bounds.top(), desktop.top()));
    setGeometry(bounds);
    show();
    raise();
    update();
}

void TMyHint::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The desktop's thin raised edge around a tip.
    const QRect edge = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Window).lighter(150));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(palette().color(QPalette::Window).darker(150));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());

    // Word-wrapped and centred line by line from the top; "&" is shown as itself.
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text_);
}

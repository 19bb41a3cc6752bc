/*
 * Tests the preferences dialog together with its loader, over a settings store that is emptied
 * before each test. init builds a fresh dialog and graph window and points the globals FormGraph
 * and FormPref at them, and cleanup clears those globals before deleting the objects. Each test
 * writes text values with store, puts the controls into a state that differs from the stored one,
 * then shows the dialog, since showing it is what loads the store. It then checks the controls,
 * the chart's style, the stored values and the message boxes the DialogRecorder saw.
 */
#include "app/Preferences.h"
#include "app/UnitMain.h"
#include "records/TrendChart.h"
#include "records/UnitGraph.h"
#include "settings/AlertSettings.h"
#include "settings/UnitPref.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// The Preferences dialog and LoadPreferences over the private settings store of this test.
class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void afterFirstStartShowsSoundOnAndBars3D();
    void okStoresAndAppliesSoundOffAndLines();
    void cancelStoresNothing();
    void refusedWriteKeepsTheDialogOpen();
    void numbersOutOfRangeChangeNothing_data();
    void numbersOutOfRangeChangeNothing();
    void textThatIsNoNumberChangesNothing_data();
    void textThatIsNoNumberChangesNothing();
    void mainWindowCommandsOpenTheDialog();
    void alertRulesAreStoredByOkOnly();
    void familyGroupShowsAndStoresTheChoice_data();
    void familyGroupShowsAndStoresTheChoice();

private:
    void store(const char* name, const QString& value);
    QString stored(const char* name) const;
    // A state that differs from every stored one the tests use, so that a load that applies
    // nothing shows.
    void setControls(bool sound, int styleIndex);
    QCheckBox* checkSon() const { return pref->SoundCheck(); }
    int checkedStyle() const;
    TrendStyle chartStyle() const { return graphWindow->findChild<TrendChart*>(QStringLiteral("Trend"))->Style(); }
    QPushButton* button(const char* name) const { return pref->findChild<QPushButton*>(QString::fromLatin1(name)); }

    DialogRecorder* dialogs = nullptr;
    TFormGraph* graphWindow = nullptr;
    TFormPref* pref = nullptr;
};

void TestPreferences::init()
{
    // Same organisation and application names as the store the program uses, so clearing it gives
    // each test an empty store; missing keys then read as empty text.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ambrevo"), QStringLiteral("Echomir")).clear();
    dialogs = new DialogRecorder;
    graphWindow = new TFormGraph;
    // The loader reaches the chart through this global, which is why chartStyle() changes after a
    // show().
    FormGraph = graphWindow;
    pref = new TFormPref;
    // After this, every show() reloads the controls from the store, which the tests rely on when
    // they reopen the dialog.
    ConnectLoadPreferences(*pref);
    FormPref = pref;
}

void TestPreferences::cleanup()
{
    // The globals are cleared first so nothing is left pointing at the windows deleted below.
    FormPref = nullptr;
    FormGraph = nullptr;
    delete pref;
    delete graphWindow;
    delete dialogs;
}

void TestPreferences::store(const char* name, const QString& value)
{
    // The same key and read/write path the dialog uses, so tests can seed values and check what OK
    // stored.
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name), value);
}

QString TestPreferences::stored(const char* name) const
{
    return ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name));
}

// styleIndex is both the radio's position and, cast, the chart's TrendStyle; a stored "graph" of n
// selects index n-1, so a stored "2" shows index 1 and tsBar.
void TestPreferences::setControls(bool sound, int styleIndex)
{
    checkSon()->setChecked(sound);
    pref->StyleRadios()[styleIndex]->setChecked(true);
    graphWindow->findChild<TrendChart*>(QStringLiteral("Trend"))->setStyle(static_cast<TrendStyle>(styleIndex));
}

// Returns the index of the single checked radio, -1 when none is checked and -2 when two are, so a
// comparison with an expected index fails in either bad case.
int TestPreferences::checkedStyle() const
{
    const QList<QRadioButton*> radios = pref->StyleRadios();
    int checked = -1;
    for (int i = 0; i < radios.size(); ++i) {
        if (radios[i]->isChecked()) {
            if (checked >= 0)
                return -2; // two buttons checked at once
            checked = i;
        }
    }
    return checked;
}

void TestPreferences::afterFirstStartShowsSoundOnAndBars3D()
{
    // What the main window's first showing writes.
    store("flag", QStringLiteral("1"));
    store("sound", QStringLiteral("1"));
    store("graph", QStringLiteral("1"));
    // Sound off and index 4 are the opposite of what "1"/"1" should load, so a load that did
    // nothing would fail both checks.
    setControls(false, 4);

    pref->show();
    QVERIFY(checkSon()->isChecked());
    // Stored graph "1" gives index 0, the "Barres 3D" radio, and ts3D on the chart.
    QCOMPARE(checkedStyle(), 0);
    QCOMPARE(pref->StyleRadios()[0]->text(), QStringLiteral("Barres 3D"));
    QCOMPARE(chartStyle(), TrendStyle::ts3D);
    QVERIFY(dialogs->shown.isEmpty());
}

void TestPreferences::okStoresAndAppliesSoundOffAndLines()
{
    store("sound", QStringLiteral("1"));
    store("graph", QStringLiteral("1"));
    pref->show();
    // The click turns the sound box off, since it loaded as on.
    QTest::mouseClick(checkSon(), Qt::LeftButton);
    QTest::mouseClick(pref->findChild<QRadioButton*>(QStringLiteral("RadioLignes")), Qt::LeftButton);
    QTest::mouseClick(button("bOk"), Qt::LeftButton);

    QCOMPARE(stored("sound"), QStringLiteral("0"));
    // RadioLignes is stored as "4", index 3 plus one, and applied to the chart as tsLine.
    QCOMPARE(stored("graph"), QStringLiteral("4"));
    QCOMPARE(chartStyle(), TrendStyle::tsLine);
    QVERIFY(!pref->isVisible());
    QCOMPARE(pref->result(), int(QDialog::Accepted));
    QVERIFY(dialogs->shown.isEmpty());
}

void TestPreferences::cancelStoresNothing()
{
    store("sound", QStringLiteral("1"));
    store("graph", QStringLiteral("2"));
    pref->show();
    QTest::mouseClick(checkSon(), Qt::LeftButton);
    QTest::mouseClick(pref->findChild<QRadioButton*>(QStringLiteral("RadioPoint")), Qt::LeftButton);
    // Enter presses no button: neither is the default.
    QTest::keyClick(pref, Qt::Key_Return);
    QVERIFY(pref->isVisible());
    QTest::mouseClick(button("bAnnuler"), Qt::LeftButton);

    QVERIFY(!pref->isVisible());
    QCOMPARE(pref->result(), int(QDialog::Rejected));
    QCOMPARE(stored("sound"), QStringLiteral("1"));
    QCOMPARE(stored("graph"), QStringLiteral("2"));
    // Stored graph "2" loaded as index 1 gives tsBar; Cancel left both the store and the chart as
    // loaded.
    QCOMPARE(chartStyle(), TrendStyle::tsBar);

    // Reopened: the stored values again. Esc closes without storing too.
    pref->show();
    // Reopening reloads, undoing the click made before Cancel.
    QVERIFY(checkSon()->isChecked());
    QCOMPARE(checkedStyle(), 1);
    QTest::mouseClick(checkSon(), Qt::LeftButton);
    QTest::keyClick(pref, Qt::Key_Escape);
    QVERIFY(!pref->isVisible());
    QCOMPARE(stored("sound"), QStringLiteral("1"));
}

// The store refuses the first write: the error box, nothing applied, and the dialog stays open.
void TestPreferences::refusedWriteKeepsTheDialogOpen()
{
    store("sound", QStringLiteral("1"));
    store("graph", QStringLiteral("2"));
    pref->show();
    QTest::mouseClick(pref->findChild<QRadioButton*>(QStringLiteral("RadioLignes")), Qt::LeftButton);

    // A file stands where the store's folder should be.
    const QString folder = QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ambrevo"),
                                               QStringLiteral("Echomir")).fileName()).path();
    // The store's folder is removed and a plain file takes its name, so the first write, the one
    // for "sound", fails.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QTest::mouseClick(button("bOk"), Qt::LeftButton);
    // The blocking file is removed right away so the store's folder can be made again by later
    // writes.
    QVERIFY(blocker.remove());
    QCOMPARE(dialogs->shown, QStringList{"error: Echec à la définition des données pour 'sound'"});
    QVERIFY(pref->isVisible());
    // The chart keeps tsBar from graph "2": the failed write stops OK before anything is applied.
    QCOMPARE(chartStyle(), TrendStyle::tsBar);
}

void TestPreferences::numbersOutOfRangeChangeNothing_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("graph");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("style");

    // The controls start unchecked and on "Lignes pleines" (index 2).
    QTest::newRow("sound 2") << "2" << "5" << false << 4;
    QTest::newRow("sound -1") << "-1" << "1" << false << 0;
    QTest::newRow("graph 9") << "1" << "9" << true << 2;
    QTest::newRow("graph 0") << "1" << "0" << true << 2;
    QTest::newRow("graph 6") << "1" << "6" << true << 2;
    QTest::newRow("graph -3") << "0" << "-3" << false << 2;
    QTest::newRow("leading zeros and sign") << "+01" << "004" << true << 3;
}

void TestPreferences::numbersOutOfRangeChangeNothing()
{
    QFETCH(QString, sound);
    QFETCH(QString, graph);
    store("sound", sound);
    store("graph", graph);
    setControls(false, 2);

    pref->show();
    QTEST(checkSon()->isChecked(), "checked");
    QTEST(checkedStyle(), "style");
    // Valid or kept, the chart's style must match the checked radio, since setControls set both to
    // the same index.
    QCOMPARE(chartStyle(), static_cast<TrendStyle>(checkedStyle()));
    QVERIFY(dialogs->shown.isEmpty());
}

void TestPreferences::textThatIsNoNumberChangesNothing_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("graph");
    QTest::addColumn<QString>("error");

    // Text that is not an integer gives the error box with the text quoted, whether empty, decimal
    // or beyond 32 bits.
    QTest::newRow("graph x") << "0" << "x" << "error: 'x' n'est pas une valeur entière correcte.";
    QTest::newRow("sound removed") << QString() << "4" << "error: '' n'est pas une valeur entière correcte.";
    QTest::newRow("graph 1.5") << "0" << "1.5" << "error: '1.5' n'est pas une valeur entière correcte.";
    QTest::newRow("sound beyond 32 bits") << "4294967296" << "4"
                                          << "error: '4294967296' n'est pas une valeur entière correcte.";
}

// Both values are converted before either is applied: a bad "graph" leaves the sound box alone too.
void TestPreferences::textThatIsNoNumberChangesNothing()
{
    QFETCH(QString, sound);
    QFETCH(QString, graph);
    // A null sound leaves the key unwritten, so it reads as empty text and gives the '' message.
    if (!sound.isNull())
        store("sound", sound);
    store("graph", graph);
    // The box starts checked with index 2, so a sound of "0" that was applied, or a graph that
    // was, would show in the checks below.
    setControls(true, 2);

    pref->show();
    QVERIFY(pref->isVisible());
    QFETCH(QString, error);
    QCOMPARE(dialogs->shown, QStringList{error});
    QVERIFY(checkSon()->isChecked());
    QCOMPARE(checkedStyle(), 2);
    QCOMPARE(chartStyle(), TrendStyle::tsFilled);

    // Each showing says it again, until the value is corrected.
    pref->hide();
    pref->show();
    // The second show() runs the load again and records the same error a second time.
    QCOMPARE(dialogs->shown, (QStringList{error, error}));
}

// The menu command and the toolbar button open the dialog modally, loaded from the store.
void TestPreferences::mainWindowCommandsOpenTheDialog()
{
    TFormMain main(programPaths());
    // Messages recorded while the main window was built are dropped so the last check sees only
    // what the commands caused.
    dialogs->shown.clear();
    store("sound", QStringLiteral("0"));
    store("graph", QStringLiteral("5"));
    // The zero-delay timer runs inside the modal loop that command starts. It notes whether the
    // dialog is modal and visible, then presses Annuler to end that loop, and the lambda returns
    // true only if the dialog was shown modally and is hidden afterwards.
    const auto openAndClose = [this](const std::function<void()>& command) {
        bool modal = false;
        QTimer::singleShot(0, pref, [&] {
            modal = pref->isModal() && pref->isVisible();
            QTest::mouseClick(button("bAnnuler"), Qt::LeftButton);
        });
        command();
        return modal && !pref->isVisible();
    };
    QVERIFY(openAndClose([&] { main.findChild<QAction*>(QStringLiteral("mPreferences"))->trigger(); }));
    // Stored sound "0" and graph "5" show as unchecked and index 4 after the menu command.
    QVERIFY(!checkSon()->isChecked());
    QCOMPARE(checkedStyle(), 4);
    QVERIFY(openAndClose([&] { QTest::mouseClick(main.findChild<QToolButton*>(QStringLiteral("bPreferences")), Qt::LeftButton); }));
    QVERIFY(dialogs->shown.isEmpty());
}

// The rules' controls in the order of the store's values: each switch, then its figures.
static QString alertControls(const TFormPref* pref)
{
    QStringList texts;
    // Each name must be a QCheckBox or a QSpinBox, written as on/off or as its value, in this
    // order.
    for (const char* name : {"CheckPertes", "SpinPertesN", "CheckTaux", "SpinTauxM", "SpinTauxX", "CheckRtt", "SpinRttY",
                             "SpinRttK"}) {
        const QObject* control = pref->findChild<QObject*>(QString::fromLatin1(name));
        if (const auto* check = qobject_cast<const QCheckBox*>(control))
            texts << (check->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
        else
            texts << QString::number(qobject_cast<const QSpinBox*>(control)->value());
    }
    return texts.join(QLatin1Char(' '));
}

void TestPreferences::alertRulesAreStoredByOkOnly()
{
    store("sound", QStringLiteral("1"));
    store("graph", QStringLiteral("1"));
    // No rule stored, a figure out of its range and one that is no number: the defaults.
    store("alerte_pertes_n", QStringLiteral("0"));
    store("alerte_taux_x", QStringLiteral("x"));
    pref->show();
    QCOMPARE(alertControls(pref), QStringLiteral("on 3 off 20 10 off 200 3"));
    // The RTT figure is disabled while its switch is off.
    QVERIFY(!pref->findChild<QSpinBox*>(QStringLiteral("SpinRttY"))->isEnabled());

    const QList<std::pair<const char*, QString>> typed = {{"SpinPertesN", "5"}, {"SpinTauxM", "30"}, {"SpinTauxX", "15"},
                                                           {"SpinRttY", "150"}, {"SpinRttK", "4"}};
    // Each click flips the loaded state: losses on to off, rate off to on, RTT off to on, which
    // gives the stored "0", "1", "1" checked below.
    pref->findChild<QCheckBox*>(QStringLiteral("CheckPertes"))->click();
    pref->findChild<QCheckBox*>(QStringLiteral("CheckTaux"))->click();
    pref->findChild<QCheckBox*>(QStringLiteral("CheckRtt"))->click();
    for (const auto& [name, value] : typed)
        pref->findChild<QSpinBox*>(QString::fromLatin1(name))->setValue(value.toInt());
    button("bOk")->click();
    QVERIFY(pref->isHidden());
    QCOMPARE(stored("alerte_pertes") + stored("alerte_taux") + stored("alerte_rtt"), QStringLiteral("011"));
    // The fields follow alertControls' order: each switch, then its figures.
    AlertSettings expected{false, 5, true, 30, 15, true, 150, 4};
    QCOMPARE(readAlertSettings() == expected, true);

    // Annuler stores nothing; the next opening shows what is stored.
    pref->show();
    QCOMPARE(alertControls(pref), QStringLiteral("off 5 on 30 15 on 150 4"));
    // RTT turned off and then cancelled, so the store and the next opening keep it on.
    pref->findChild<QCheckBox*>(QStringLiteral("CheckRtt"))->click();
    button("bAnnuler")->click();
    QCOMPARE(stored("alerte_rtt"), QStringLiteral("1"));
    pref->show();
    QCOMPARE(alertControls(pref), QStringLiteral("off 5 on 30 15 on 150 4"));

    // The buttons stand below the last group, inside the dialog.
    const QGroupBox* alerts = pref->findChild<QGroupBox*>(QStringLiteral("GroupAlertes"));
    // The OK button must sit below the alerts group and end inside the dialog's height.
    QVERIFY(button("bOk")->y() > alerts->geometry().bottom());
    QVERIFY(button("bOk")->geometry().bottom() < pref->height());
}

// The group "Protocole": the stored choice is checked at each opening (anything but "4" or "6" is
// Automatique); OK stores the one checked, Cancel nothing.
void TestPreferences::familyGroupShowsAndStoresTheChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("shown");
    // Radio 0 is Automatique, 1 IPv4 and 2 IPv6; a missing value, "0" and "x" all show
    // Automatique.
    QTest::newRow("missing") << QString() << 0;
    QTest::newRow("automatic") << "0" << 0;
    QTest::newRow("IPv4") << "4" << 1;
    QTest::newRow("IPv6") << "6" << 2;
    QTest::newRow("anything else") << "x" << 0;
}

void TestPreferences::familyGroupShowsAndStoresTheChoice()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    store("sound", QStringLiteral("1"));
    store("graph", QStringLiteral("1"));
    if (!stored.isNull())
        store("protocole", stored);
    const QList<QRadioButton*> radios = pref->FamilyRadios();
    QCOMPARE(radios[0]->text(), QStringLiteral("Automatique"));
    QCOMPARE(radios[1]->text(), QStringLiteral("IPv4"));
    QCOMPARE(radios[2]->text(), QStringLiteral("IPv6"));
    // Checks a different radio before showing, so the load must move the choice: for shown 1 the
    // IPv6 radio starts checked.
    radios[(shown + 1) % 3]->setChecked(true);

    pref->show();
    QVERIFY(radios[shown]->isChecked());
    // Picks the third radio, then cancels; the stored value must stay as written, or missing.
    QTest::mouseClick(radios[(shown + 2) % 3], Qt::LeftButton);
    QTest::mouseClick(button("bAnnuler"), Qt::LeftButton);
    QCOMPARE(this->stored("protocole"), stored.isNull() ? QString() : stored);

    pref->show();
    QVERIFY(radios[shown]->isChecked());
    // OK with IPv6 checked stores "6" whatever was stored before.
    QTest::mouseClick(radios[2], Qt::LeftButton);
    QTest::mouseClick(button("bOk"), Qt::LeftButton);
    QCOMPARE(this->stored("protocole"), QStringLiteral("6"));
    QTest::mouseClick(radios[1], Qt::LeftButton); // while closed: reopening shows the stored choice
    pref->show();
    QVERIFY(radios[2]->isChecked());
    QVERIFY(dialogs->shown.isEmpty());
}

QTEST_MAIN(TestPreferences)
#include "test_preferences.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ScanLengths.h"
#include "SimulatedSerialPort.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "core/SamplingRates.h"
#include "module/ModuleCommands.h"
#include "ui/About.h"
#include "ui/Form8018.h"
#include "ui/Form8018Layout.h"
#include "ui/Twips.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Taken from the program's own rate table, so the expected delay follows that table.
constexpr int kOneMinuteDelayMs = int(SamplingRates::delayOf("1 minute").count());

// The main window on the simulated module in virtual time, its files in a fresh folder.
struct WindowRig {
    // The form takes ownership of the port and the time, so their addresses are noted before the
    // move. Without a data file given, both logs go under the rig's own folder. The callback set
    // last makes virtual time wait for the log after each firing, so a file read after advance()
    // holds what those firings wrote. It captures this, so a rig must stay where it was built.
    WindowRig(const QString &dataFile = {})
    {
        auto ownedTime = std::make_unique<VirtualTime>();
        time = ownedTime.get();
        auto ownedPort = std::make_unique<SimulatedSerialPort>(*time);
        port = ownedPort.get();
        form = std::make_unique<Form8018>(
            std::move(ownedPort), std::move(ownedTime),
            Logger::Paths{dataFile.isEmpty() ? dir.filePath("data/8018.txt") : dataFile,
                          dir.filePath("backup/8018.bak")});
        form->show();
        time->setAfterEachFiring([this] { settleLog(); });
    }
    // A QVERIFY that fails in a helper marks the test as failed but returns only from the helper;
    // the caller runs on.
    void settleLog() const { QVERIFY(form->logger().waitForLog()); }
    // Controls are found by object name. Those repeated for the channels carry the channel in
    // brackets, as in "Combo1(3)".
    template <typename T> T *child(const QString &name) const { return form->findChild<T *>(name); }
    QComboBox *range(int c) const { return child<QComboBox>(QStringLiteral("Combo1(%1)").arg(c)); }
    QLabel *reading(int c) const { return child<QLabel>(QStringLiteral("Label1(%1)").arg(c)); }
    QPushButton *button() const { return child<QPushButton>("Command1"); }
    void trigger(const char *action) const { form->findChild<QAction *>(action)->trigger(); }
    QByteArray data() const
    {
        // Reads the rig's default path, so it does not follow a data file passed to the
        // constructor.
        settleLog();
        return readAll(dir.filePath("data/8018.txt"));
    }
    QByteArray backup() const
    {
        settleLog();
        return readAll(dir.filePath("backup/8018.bak"));
    }
    // The configuration command the first scan sent for a channel.
    QByteArray configuration(int c) const
    {
        // The first scan sends two commands for a channel, its configuration and then its read.
        // For channel 2 these are entries 4 and 5, and entry 5 must be "#012\r". If the read is
        // not where it belongs, the result is "?", which equals no expected command, so a shifted
        // sequence cannot pass unnoticed.
        return sent(2 * c + 1) == "#01" + QByteArray::number(c) + "\r" ? sent(2 * c) : "?";
    }
    QByteArray sent(int i) const
    {
        // An index past the last command gives an empty array, so a scan cut short fails a
        // comparison rather than reading out of bounds.
        return i < int(port->sent.size()) ? port->sent[size_t(i)].bytes : QByteArray();
    }
    QColor buttonColour() const
    {
        // Grabbing paints the button, so the colour is the one seen on screen and not merely a
        // stored property. The sample is taken in the middle of the width, six pixels from the
        // top.
        const QImage image = button()->grab().toImage();
        return image.pixelColor(image.width() / 2, 6);
    }

    // Members are destroyed in reverse order: the form goes first, and its log files with it, then
    // the folder they lie in. The time and the port belong to the form, so these two pointers are
    // valid only while it lives.
    QTemporaryDir dir;
    VirtualTime *time = nullptr;
    SimulatedSerialPort *port = nullptr;
    std::unique_ptr<Form8018> form;
};

// How the operator ends editing a list's text.
enum class EditEnd { Return, Tab, ClickOtherControl, ClickStart, OtherWindowActivated };

// A port that reports a failure while it is being destroyed, as a real one may when the
// line drops while it closes.
class PortFailingOnTeardown final : public SerialPort {
public:
    // QObject's own destructor, which drops the connections, runs after this one, so a receiver
    // still connected at this point is called.
    ~PortFailingOnTeardown() override { emit failed(QStringLiteral("Lost the line at teardown.")); }
    void setPortNumber(int) override {}
    int portNumber() const override { return 1; }
    void setLineSettings(const QString &) override {}
    OpenResult open() override { return {}; }
    void close() override {}
    bool isOpen() const override { return false; }
    QString where() const override { return QStringLiteral("Com1"); }
    void send(const QByteArray &) override {}
    QByteArray receive() override { return {}; }
};

} // namespace

// Lets an EditEnd be a column of test data. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(EditEnd)

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by its name, given as text, so renaming it here alone would
    // break readMeOpensTheAddress().
    void open(const QUrl &url) { urls << url; }
};

// Drives the main window as an operator would and compares its controls, its log files and the
// commands on the simulated port. Time moves only when a test advances it, so a test can stop one
// millisecond before an event and then step onto it. A function ending in _data supplies the rows
// for its namesake, which runs once for each row with a fresh window.
class TestForm8018 : public QObject {
    Q_OBJECT
private slots:
    void windowFrame();
    void geometry_data();
    void geometry();
    void captionsEntriesAndFonts();
    void focusOrder();
    void enabledStatesFollowTheRun();
    void typedListTextIsKeptAndLogged();
    void typedTextStaysAsTyped_data();
    void typedTextStaysAsTyped();
    void pickingAnEntrySelectsIt_data();
    void pickingAnEntrySelectsIt();
    void displaysShowTextLiterally_data();
    void displaysShowTextLiterally();
    void closingTheWindowEndsTheProgram_data();
    void closingTheWindowEndsTheProgram();
    void portFailingAtTeardownReachesNoLogger();
    void readingsChangeTogether();
    void longPathIsElidedWithTooltip();
    void problemsShareOneBoxThatDoesNotBlock();
    void readMeOpensTheAddress();
    void aboutOpensWhileTheRunGoesOn();
    void controlsAsAScreenReaderSeesThem_data();
    void controlsAsAScreenReaderSeesThem();
    void milliampRangeCarriesTheResistorNote();
    void displaysExposeTheirText();
};

void TestForm8018::windowFrame()
{
    WindowRig rig;
    QCOMPARE(rig.form->windowTitle(), QStringLiteral("RazuvUzozuv 8018 Thermocouple Input"));
    const int dpi = rig.form->logicalDpiX();
    // The layout gives the inside of the window, so the central widget is measured, without frame
    // or menu. Twips become pixels at the resolution of the window itself.
    QCOMPARE(rig.form->centralWidget()->size(),
             QSize(Twips::toPixels(Form8018Layout::inside.width, dpi),
                   Twips::toPixels(Form8018Layout::inside.height, dpi)));
    // Equal limits are what keep the window from being resized.
    QCOMPARE(rig.form->minimumSize(), rig.form->maximumSize());
    const Qt::WindowFlags flags = rig.form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
}

void TestForm8018::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    namespace L = Form8018Layout;
    // The controls that occur once. Frame1 keeps the index in its object name, as findChild needs
    // the full name.
    const std::pair<const char *, L::Place> table[] = {
        {"Command1", L::Command1}, {"Frame1(10)", L::Frame1}, {"Option12", L::Option12},
        {"Option13", L::Option13}, {"Label2", L::Label2},     {"Combo2", L::Combo2},
        {"Label3", L::Label3},     {"Label4", L::Label4},     {"Label18", L::Label18},
        {"Text1", L::Text1},       {"Label17", L::Label17},   {"Label5", L::Label5},
        {"Label7", L::Label7},     {"Label8", L::Label8},     {"Label6", L::Label6},
    };
    for (const auto &[name, place] : table)
        QTest::newRow(name) << name << QRect(place.left, place.top, place.width, place.height);
    // The layout holds channel 0's place and a step, so Combo1(3) is expected at left + 3 * step.
    for (int c = 0; c < kChannelCount; ++c) {
        for (const auto &[name, place] :
             {std::pair{"Combo1", L::Combo1}, {"Label1", L::Label1}, {"Label10", L::Label10}}) {
            const QString control = QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(c);
            QTest::newRow(qPrintable(control))
                << control
                << QRect(place.left + place.step * c, place.top, place.width, place.height);
        }
    }
}

void TestForm8018::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    WindowRig rig;
    const QWidget *widget = rig.child<QWidget>(name);
    QVERIFY(widget);
    // The QRect only carries four numbers in twips, and its sides are converted here with the
    // widget's own resolution. geometry() is relative to the parent widget, so the layout's places
    // have to be as well.
    QCOMPARE(widget->geometry(), Twips::toRect(twips.left(), twips.top(), twips.width(),
                                               twips.height(), widget->logicalDpiX()));
}

void TestForm8018::captionsEntriesAndFonts()
{
    WindowRig rig;
    for (int c = 0; c < kChannelCount; ++c) {
        QComboBox *range = rig.range(c);
        QVERIFY(range->isEditable());
        // Entries are compared as a whole list, so their order counts too: other tests pick an
        // entry by its row.
        QStringList entries;
        for (int i = 0; i < range->count(); ++i)
            entries << range->itemText(i);
        QCOMPARE(entries, ModuleCommands::selectionTexts());
        QCOMPARE(range->currentText(), QStringLiteral("Not Used"));
        QCOMPARE(rig.child<QLabel>(QStringLiteral("Label10(%1)").arg(c))->text(),
                 QStringLiteral("Vin %1").arg(c));
        QVERIFY(rig.reading(c)->text().isEmpty());
    }
    QComboBox *rate = rig.child<QComboBox>("Combo2");
    QStringList rates;
    for (int i = 0; i < rate->count(); ++i)
        rates << rate->itemText(i);
    QCOMPARE(rates, SamplingRates::rateTexts());
    QCOMPARE(rate->currentText(), QStringLiteral("10 second"));
    QCOMPARE(rig.child<QLineEdit>("Text1")->text(), QStringLiteral("test"));
    QVERIFY(rig.child<QRadioButton>("Option12")->isChecked());
    QCOMPARE(rig.child<QLabel>("Label6")->text(),
             QStringLiteral("(mA input needs 125 ohm resistor to ground)"));
    // Green stands for a stopped logger; enabledStatesFollowTheRun() checks the change to red and
    // back.
    QCOMPARE(rig.buttonColour(), QColor(0, 255, 0));

    // Whatever face stands in for the original, no caption is cut off.
    for (const QLabel *label : rig.form->findChildren<QLabel *>()) {
        // Empty labels have nothing to cut off, and labels whose window is not the main one, such
        // as those of About, are left out.
        if (label->text().isEmpty() || label->window() != rig.form.get())
            continue;
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width()
                     && metrics.height() <= label->height(),
                 qPrintable(label->objectName()));
    }
}

void TestForm8018::focusOrder()
{
    WindowRig rig;
    QStringList order;
    QWidget *widget = rig.button();
    // The focus chain is a ring, so the walk is bounded twice: by the 13 names expected and by 200
    // steps, in case fewer than 13 turn up.
    for (int i = 0; i < 200 && order.size() < 13; ++i, widget = widget->nextInFocusChain()) {
        // An editable list holds a line edit that is in the chain as well. Both are counted under
        // the list's name, and the check against the last name noted keeps the pair from appearing
        // twice.
        QWidget *control =
            qobject_cast<QComboBox *>(widget->parentWidget()) ? widget->parentWidget() : widget;
        if ((control->focusPolicy() & Qt::TabFocus) && !control->objectName().isEmpty()
            && (order.isEmpty() || order.last() != control->objectName()))
            order << control->objectName();
    }
    QCOMPARE(order, (QStringList{"Command1", "Text1", "Option12", "Option13", "Combo1(0)",
                                 "Combo1(1)", "Combo1(2)", "Combo1(3)", "Combo1(4)", "Combo1(5)",
                                 "Combo1(6)", "Combo1(7)", "Combo2"}));
}

void TestForm8018::enabledStatesFollowTheRun()
{
    WindowRig rig;
    const QStringList setup{"Text1",  "Frame1(10)", "Option12", "Option13",
                            "Combo2", "Combo1(0)",  "Combo1(7)"};
    // Covers the controls that set up a run, with the first and the last range list standing for
    // all eight. A failure inside the lambda is recorded, but the test goes on after the call.
    auto enabled = [&](bool expected) {
        for (const QString &name : setup)
            QVERIFY2(rig.child<QWidget>(name)->isEnabled() == expected, qPrintable(name));
    };

    // The port is chosen before Start, so the simulated port must be opened with number 2.
    rig.child<QRadioButton>("Option13")->click();
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    enabled(false);
    QCOMPARE(rig.button()->text(), QStringLiteral("Stop"));
    QCOMPARE(rig.buttonColour(), QColor(255, 0, 0));
    QCOMPARE(rig.child<QLabel>("Label4")->text(), QStringLiteral("Sampling Vin 0"));
    QCOMPARE(rig.port->openedPortNumber, 2);
    // The button has to stay usable during the run, as it is also the way to stop it.
    QVERIFY(rig.button()->isEnabled());

    rig.time->advance(kTenSecondPeriodMs);
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    enabled(true);
    QCOMPARE(rig.button()->text(), QStringLiteral("Start"));
    QCOMPARE(rig.buttonColour(), QColor(0, 255, 0));
    QVERIFY(rig.child<QLabel>("Label4")->text().isEmpty());
    // Stopping must let the port go and not just end the scans.
    QVERIFY(!rig.port->isOpen());
}

void TestForm8018::typedListTextIsKeptAndLogged()
{
    WindowRig rig;
    QVERIFY2(rig.dir.isValid(),
             qPrintable("no folder for the log files: " + rig.dir.errorString()));
    QComboBox *range = rig.range(2);
    range->lineEdit()->selectAll();
    QTest::keyClicks(range->lineEdit(), "Type Q");
    QTest::keyClick(range->lineEdit(), Qt::Key_Return);
    // By default an editable QComboBox adds the typed text to its entries on Return, which would
    // make 18.
    QCOMPARE(range->count(), 17); // not added to the list
    QCOMPARE(range->currentText(), QStringLiteral("Type Q"));

    QTest::mouseClick(rig.button(), Qt::LeftButton);
    rig.time->advance(kTenSecondPeriodMs);
    // Read without a further wait: the rig has already settled the log after the firings within
    // advance().
    const QByteArray data = readAll(rig.dir.filePath("data/8018.txt"));
    QVERIFY(data.contains(",,Not Used,Not Used,Type Q,Not Used"));
    QVERIFY(!rig.reading(2)->text().isEmpty()); // shown like any used channel
}

void TestForm8018::typedTextStaysAsTyped_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<EditEnd>("end");
    QTest::addColumn<QByteArray>("typeCode"); // what a range text selects; empty for none
    QTest::addColumn<int>("delay");           // what a rate text selects, in ms

    // Each way of ending the edit is crossed with five range texts and four rate texts, 45 rows in
    // all.
    const struct {
        const char *name;
        EditEnd end;
    } ends[] = {{"Return", EditEnd::Return},
                {"Tab", EditEnd::Tab},
                {"click on another control", EditEnd::ClickOtherControl},
                {"click on Start", EditEnd::ClickStart},
                {"another window activated", EditEnd::OtherWindowActivated}};
    // Only an exact entry yields a type code. A near match such as "type k" is logged as typed and
    // sends none.
    const struct {
        const char *typed;
        const char *typeCode;
    } ranges[] = {{"type k", ""},    // an entry but for case
                  {"TYPE C", ""},    // the same
                  {"Type", ""},      // the start of several entries
                  {"+/- 1", ""},     // the start of "+/- 100mV" and "+/- 1V"
                  {"Type K", "0F"}}; // an entry: as if picked
    // A text that is not exactly an entry gives a delay of 1 ms; only the exact "1 minute" gives
    // that rate's delay.
    const struct {
        const char *typed;
        int delay;
    } rates[] = {{"1 Minute", 1}, {"1", 1}, {"30 sec", 1}, {"1 minute", kOneMinuteDelayMs}};

    // Counted over the range rows alone and carried on from one way of ending to the next: Return
    // uses lists 0 to 4, Tab then 5, 6, 7, 0 and 1.
    int row = 0;
    for (const auto &end : ends) {
        for (const auto &range : ranges) {
            const QString list =
                QStringLiteral("Combo1(%1)").arg(row++ % kChannelCount); // all eight lists
            QTest::addRow("%s \"%s\", %s", qPrintable(list), range.typed, end.name)
                << list << QString::fromLatin1(range.typed) << end.end << QByteArray(range.typeCode)
                << int(kTenSecondDelayMs);
        }
        for (const auto &rate : rates)
            QTest::addRow("Combo2 \"%s\", %s", rate.typed, end.name)
                << QStringLiteral("Combo2") << QString::fromLatin1(rate.typed) << end.end
                << QByteArray() << rate.delay;
    }
}

void TestForm8018::typedTextStaysAsTyped()
{
    QFETCH(QString, list);
    QFETCH(QString, typed);
    QFETCH(EditEnd, end);
    QFETCH(QByteArray, typeCode);
    QFETCH(int, delay);

    WindowRig rig;
    rig.form->activateWindow();
    // Keyboard focus is given only within an active window, so the focus checks below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    QComboBox *combo = rig.child<QComboBox>(list);
    QLineEdit *field = combo->lineEdit();
    QTest::mouseClick(field, Qt::LeftButton);
    QVERIFY(field->hasFocus());
    // With the old text selected, the typed keys replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, typed);

    // Declared outside the switch so that the other window stays open for the rest of the test.
    QWidget other;
    switch (end) {
    case EditEnd::Return:
        QTest::keyClick(field, Qt::Key_Return);
        break;
    case EditEnd::Tab:
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
        break;
    case EditEnd::ClickOtherControl:
        QTest::mouseClick(rig.child<QLineEdit>("Text1"), Qt::LeftButton);
        QVERIFY(!field->hasFocus());
        break;
    case EditEnd::ClickStart:
        break; // the click below ends the edit
    case EditEnd::OtherWindowActivated:
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        break;
    }
    // The rate list starts with 7 entries and a range list with 17; none of the ways to end the
    // edit may add one.
    QCOMPARE(combo->count(), list == "Combo2" ? 7 : 17);

    // Here the edit ends for the ClickStart rows. For the others it is already over, and the click
    // only starts the run.
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    QCOMPARE(rig.button()->text(), QStringLiteral("Stop"));
    // An editable QComboBox completes what is typed without regard to case by default, which could
    // turn "type k" into "Type K".
    QCOMPARE(combo->currentText(), typed);
    // Character 7 of "Combo1(3)" is the channel digit. The form's own accessors must agree with
    // what the list shows.
    QCOMPARE(list == "Combo2" ? rig.form->rateText() : rig.form->rangeText(list.at(7).digitValue()),
             typed);

    QStringList ranges(kChannelCount, QStringLiteral("Not Used"));
    if (list != "Combo2")
        ranges[list.at(7).digitValue()] = typed;
    // One millisecond short of the first row: the scan is over, but the delay after it is not.
    // With a delay of 1 ms this advances by exactly the scan's length, and the file holds only the
    // start line, the headings and the ranges.
    rig.time->advance(kScanMs + delay - 1);
    QCOMPARE(rig.data(), "Start,test\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,,"
                             + ranges.join(',').toLatin1() + "\r\n");
    // For "Type K" the command is "%01010F0600\r". For a text that selects nothing the code is
    // simply left out, giving "%01010600\r".
    if (list != "Combo2")
        QCOMPARE(rig.configuration(list.at(7).digitValue()), "%0101" + typeCode + "0600\r");
    rig.time->advance(1); // the end-of-scan delay that the rate text selected
    // Three lines of heading and the first row. Together with the check one millisecond earlier,
    // this pins the delay exactly.
    QCOMPARE(rig.data().count("\r\n"), 4);
}

void TestForm8018::pickingAnEntrySelectsIt_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typedFirst");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<int>("delay");
    // Row 16 is the last of the 17 entries.
    QTest::newRow("Type C") << "Combo1(4)" << QString() << 16 << QByteArray("%0101160600\r")
                            << int(kTenSecondDelayMs);
    // Here the typed text differs from the entry only in case, so the pick has to replace it and
    // select the type code that the typed text lacks.
    QTest::newRow("Type K over typed \"type k\"")
        << "Combo1(0)"
        << "type k" << 9 << QByteArray("%01010F0600\r") << int(kTenSecondDelayMs);
    // Looked up by its text, so the row stays right if the rates are put in another order.
    const int oneMinute = int(SamplingRates::rateTexts().indexOf(QStringLiteral("1 minute")));
    QTest::newRow("1 minute") << "Combo2" << QString() << oneMinute << QByteArray()
                              << kOneMinuteDelayMs;
    QTest::newRow("1 minute over typed \"1 Minute\"")
        << "Combo2"
        << "1 Minute" << oneMinute << QByteArray() << kOneMinuteDelayMs;
}

void TestForm8018::pickingAnEntrySelectsIt()
{
    QFETCH(QString, list);
    QFETCH(QString, typedFirst);
    QFETCH(int, row);
    QFETCH(QByteArray, configuration);
    QFETCH(int, delay);
    WindowRig rig;
    QComboBox *combo = rig.child<QComboBox>(list);
    // Leaves the edit open on purpose: the popup is opened over text that no key or click has
    // confirmed.
    if (!typedFirst.isEmpty()) {
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), typedFirst);
    }
    combo->showPopup();
    QAbstractItemView *entries = combo->view();
    QVERIFY(entries->isVisible());
    // Moves to the entry and confirms it in the popup, the path an operator takes. Setting the
    // list's index from code would pass by the popup altogether.
    entries->setCurrentIndex(entries->model()->index(row, 0));
    QTest::keyClick(entries, Qt::Key_Return);
    QVERIFY(!entries->isVisible());
    QCOMPARE(combo->currentText(), combo->itemText(row));

    QTest::mouseClick(rig.button(), Qt::LeftButton);
    // -1 marks the rate list, for which there is no channel configuration to compare.
    const int channel = list == "Combo2" ? -1 : list.at(7).digitValue();
    rig.time->advance(kScanMs + delay - 1);
    if (channel >= 0)
        QCOMPARE(rig.configuration(channel), configuration);
    // Three lines now and four a millisecond later show that the picked rate's delay is in force.
    QCOMPARE(rig.data().count("\r\n"), 3);
    rig.time->advance(1);
    QCOMPARE(rig.data().count("\r\n"), 4);
}

void TestForm8018::displaysShowTextLiterally_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    // Tags, an entity, and ampersands that a label could take for a shortcut key: five texts on
    // each of three labels, 15 rows.
    for (const char *label : {"Label1(0)", "Label1(5)", "Label4"})
        for (const char *text : {"<b>1</b>", "+12<br>3", "<i>&amp;</i>", "&x", "a&&b"})
            QTest::addRow("%s %s", label, text) << label << text;
}

void TestForm8018::displaysShowTextLiterally()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    WindowRig rig;
    if (label == "Label4")
        rig.form->setStatusText(text);
    else
        rig.form->setReadingDisplay(label.at(7).digitValue(), text);

    QLabel *shown = rig.child<QLabel>(label);
    // text() gives back the string that was set even if it is painted as markup, so the images are
    // compared as well.
    QCOMPARE(shown->text(), text);
    // The same text on a label that can only show characters, beside it.
    QLabel literal(text, shown->parentWidget());
    // Without a buddy, a plain text label paints tags and ampersands as they are. Font, alignment,
    // frame and size are copied from the display, so that a difference between the images can come
    // only from how the text is treated.
    literal.setTextFormat(Qt::PlainText);
    literal.setFont(shown->font());
    literal.setAlignment(shown->alignment());
    literal.setFrameStyle(shown->frameStyle());
    literal.setLineWidth(shown->lineWidth());
    literal.resize(shown->size());
    literal.show();
    QCOMPARE(shown->grab().toImage(), literal.grab().toImage());
}

void TestForm8018::closingTheWindowEndsTheProgram_data()
{
    // The test compares the column with the plain numbers 0, 2 and 3, so these enumerators must
    // keep their order.
    enum About { NoAbout, AboutShown, AboutMinimised, AboutBehind };
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("about");
    QTest::addColumn<bool>("problem");
    QTest::newRow("stopped") << false << int(NoAbout) << false;
    QTest::newRow("stopped, About open") << false << int(AboutShown) << false;
    QTest::newRow("stopped, problem shown") << false << int(NoAbout) << true;
    QTest::newRow("running") << true << int(NoAbout) << false;
    QTest::newRow("running, About open") << true << int(AboutShown) << false;
    QTest::newRow("running, About minimised") << true << int(AboutMinimised) << false;
    QTest::newRow("running, About behind") << true << int(AboutBehind) << false;
    QTest::newRow("running, problem shown") << true << int(NoAbout) << true;
    QTest::newRow("running, About and problem") << true << int(AboutShown) << true;
}

void TestForm8018::closingTheWindowEndsTheProgram()
{
    QFETCH(bool, running);
    QFETCH(int, about);
    QFETCH(bool, problem);
    WindowRig rig;
    if (running) {
        QTest::mouseClick(rig.button(), Qt::LeftButton);
        rig.time->advance(kTenSecondPeriodMs + 5000); // one row, and the next scan under way
        // Start line, headings, ranges and one row. The second scan has sent commands but has no
        // row yet.
        QCOMPARE(rig.data().count("\r\n"), 4);
    }
    About *aboutWindow = rig.form->aboutWindow();
    if (about != 0)
        rig.trigger("mnuAboutItem");
    if (about == 2)
        aboutWindow->showMinimized();
    // About stays open behind the main window, so it is still a visible window when the main one
    // closes.
    if (about == 3) {
        rig.form->raise();
        rig.form->activateWindow();
    }
    if (problem)
        rig.form->showProblem(QStringLiteral("Cannot write the backup file."));
    // Taken before the close, so that anything the closing itself writes shows up as a difference.
    const QByteArray data = rig.data();
    const QByteArray backup = rig.backup();

    // The event loop ends, as the program's does when its last window closes.
    bool timedOut = false;
    // Runs once exec() has started, since the closing of the last window can end only a loop that
    // is already running.
    QTimer::singleShot(0, rig.form.get(), [&] { rig.form->close(); });
    // Ends the loop with code 1 if a window left open keeps it going. With the form as its context
    // the timer dies with the form, so it cannot end the loop of a later row.
    QTimer::singleShot(5000, rig.form.get(), [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
    // A visible About or problem box would have kept the program alive after the main window had
    // gone.
    QVERIFY(!aboutWindow->isVisible());
    for (const QMessageBox *box : rig.form->findChildren<QMessageBox *>())
        QVERIFY(!box->isVisible());

    // Nothing more is written, not even a stop line, and the port is let go.
    rig.time->advance(10 * kTenSecondPeriodMs);
    // Ten further periods would add rows to both files if any timer of the run were still armed.
    QCOMPARE(rig.data(), data);
    QCOMPARE(rig.backup(), backup);
    QVERIFY(!data.contains("Stop,"));
    QVERIFY(!rig.port->isOpen());
    QCOMPARE(rig.time->armedCount(), 0);
}

void TestForm8018::portFailingAtTeardownReachesNoLogger()
{
    QTemporaryDir dir;
    // Set before the form goes, because the check is that no warning with the port's message
    // appears during the teardown. No rig is used here, as its port is the simulated one.
    QTest::failOnWarning(QRegularExpression("Lost the line"));
    auto form = std::make_unique<Form8018>(
        std::make_unique<PortFailingOnTeardown>(), std::make_unique<VirtualTime>(),
        Logger::Paths{dir.filePath("data/8018.txt"), dir.filePath("backup/8018.bak")});
    form->show();
    form.reset(); // the port goes after the logger and fails as it goes
}

void TestForm8018::readingsChangeTogether()
{
    WindowRig rig;
    // The first, a middle and the last channel are in use, and the five others stay at "Not Used".
    for (int c : {0, 3, 7})
        rig.range(c)->setCurrentText("Type K");
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    // At this point the scan's replies are in, but no reading may show yet. One millisecond later
    // all the used channels must show theirs, so an operator never sees values from two scans side
    // by side.
    rig.time->advance(kTenSecondPeriodMs - 1);
    for (int c = 0; c < kChannelCount; ++c)
        QVERIFY(rig.reading(c)->text().isEmpty());
    rig.time->advance(1);
    // Expects an empty display for exactly the channels that are not in use.
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(rig.reading(c)->text().isEmpty(), c != 0 && c != 3 && c != 7);
}

void TestForm8018::longPathIsElidedWithTooltip()
{
    QTemporaryDir deep;
    QVERIFY2(deep.isValid(), qPrintable("no folder for the log files: " + deep.errorString()));
    // The 80 letters make the path too long for the label whatever the temporary folder is called.
    // That folder is declared before the rig, so it is removed only after the form has gone.
    const QString path = deep.filePath(QString(80, 'x') + "/derider/data/8018.txt");
    WindowRig rig(path);
    QLabel *label = rig.child<QLabel>("Label5");
    // U+2026 is the ellipsis that marks the shortened text.
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    // The tooltip carries the whole path, with the separators of the platform.
    QCOMPARE(label->toolTip(), QDir::toNativeSeparators(path));
}

void TestForm8018::problemsShareOneBoxThatDoesNotBlock()
{
    WindowRig rig;
    rig.form->showProblem("First problem.");
    // Getting here already shows that the first call did not wait for an answer.
    rig.form->showProblem("Second problem.");
    const QList<QMessageBox *> boxes = rig.form->findChildren<QMessageBox *>();
    // The second text must join the first in one box: neither a second box nor a replacement will
    // do.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0]->isVisible());
    QVERIFY(boxes[0]->text().contains("First problem.")
            && boxes[0]->text().contains("Second problem."));
    // With no modal widget, the main window can still be used, for instance to stop a run, while
    // the box is open.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestForm8018::readMeOpensTheAddress()
{
    WindowRig rig;
    UrlCatcher catcher;
    const QUrl address(Form8018::readMeAddress());
    // Routes the address's scheme to the catcher, so no browser is started.
    QDesktopServices::setUrlHandler(address.scheme(), &catcher, "open");
    rig.trigger("mnuReadMeItem");
    // Comes before the comparison: a QCOMPARE that fails returns at once and would leave the
    // handler set to a catcher that no longer exists.
    QDesktopServices::unsetUrlHandler(address.scheme());
    QCOMPARE(catcher.urls, QList<QUrl>{address});
    QVERIFY(address.path().endsWith("/products_software_razuvuzozuv_8018_readme.html"));
}

void TestForm8018::aboutOpensWhileTheRunGoesOn()
{
    WindowRig rig;
    QVERIFY2(rig.dir.isValid(),
             qPrintable("no folder for the log files: " + rig.dir.errorString()));
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    rig.trigger("mnuAboutItem");

    About *about = rig.form->aboutWindow();
    QVERIFY(about->isVisible());
    // About must not be modal, or the Stop button clicked at the end could not be reached.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(about->windowTitle(), QStringLiteral("About the Author"));
    QVERIFY(about->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QCOMPARE(about->findChild<QLabel *>("Label2")->text(), QStringLiteral("Revision:  R041310"));
    QCOMPARE(about->findChild<QLabel *>("Author")->text(), QString());
    QLineEdit *address = about->findChild<QLineEdit *>("Text1");
    QVERIFY(address->isReadOnly());
    QCOMPARE(address->text(), Form8018::donationAddress());
    QVERIFY(address->text().endsWith("/donation.html"));
    // Only the address takes the focus. It is read-only, but with the focus its text can be
    // selected and copied from the keyboard.
    for (const QWidget *widget : about->findChildren<QWidget *>())
        QCOMPARE(widget->focusPolicy() != Qt::NoFocus, widget == address);

    // The scan goes on and the main window still answers.
    rig.time->advance(kTenSecondPeriodMs);
    // The first row carries the minute at which the virtual clock stood, so it shows that the run
    // went on with About open.
    QVERIFY(readAll(rig.dir.filePath("data/8018.txt")).contains("12/18/2026,09:00,"));
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    QCOMPARE(rig.button()->text(), QStringLiteral("Start"));
}

// What an assistive technology is told of a control: its name, role and description,
// the label tied to it, and its state, stopped and while a run goes on.
enum State { Enabled = 1, Disabled = 2, Checked = 4, ReadOnly = 8 };

void TestForm8018::controlsAsAScreenReaderSeesThem_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("description"); // a part of it
    QTest::addColumn<QString>("label");       // the label that names it, if any
    QTest::addColumn<int>("state");

    // The running rows get a suffix, so that one control can be listed in both states. The last
    // argument picks the About window and is left out for controls of the main one.
    auto row = [](const QString &control, bool running, const QString &name, QAccessible::Role role,
                  const QString &description, const QString &label, int state, bool about = false) {
        QTest::newRow(qPrintable(control + (running ? " running" : "")))
            << about << control << running << name << int(role) << description << label << state;
    };
    using A = QAccessible;
    row("Command1", false, "Start", A::Button, "Starts a run", "", Enabled);
    row("Command1", true, "Stop", A::Button, "Stops the run", "", Enabled);
    row("Text1", false, "Test name", A::EditableText, "start and stop lines", "Enter Test Name",
        Enabled);
    row("Text1", true, "Test name", A::EditableText, "", "Enter Test Name", Disabled);
    row("Frame1(10)", false, "Serial port", A::Grouping, "", "", Enabled);
    row("Option12", false, "Com1", A::RadioButton, "next Start", "", Enabled | Checked);
    row("Option13", true, "Com2", A::RadioButton, "", "", Disabled);
    row("Combo2", false, "Sampling rate", A::ComboBox, "How often", "Sampling Rate", Enabled);
    row("Combo2", true, "Sampling rate", A::ComboBox, "", "Sampling Rate", Disabled);
    row("Label4", false, "Status", A::StaticText, "", "Status", Enabled | ReadOnly);
    row("Label5", false, "Data file", A::StaticText, "8018.txt", "File Appended to",
        Enabled | ReadOnly);
    row("Label8", false, "Backup file", A::StaticText, "8018.bak", "Backup File Appended to",
        Enabled | ReadOnly);
    // This label has no separate name: its own text serves as its name, and no other label is tied
    // to it.
    row("Label6", false, "(mA input needs 125 ohm resistor to ground)", A::StaticText, "", "",
        Enabled | ReadOnly);
    for (int c = 0; c < kChannelCount; ++c) {
        const QString vin = QStringLiteral("Vin %1").arg(c);
        row(QStringLiteral("Combo1(%1)").arg(c), false, vin + " input range", A::ComboBox,
            "125 ohm resistor", vin, Enabled);
        row(QStringLiteral("Label1(%1)").arg(c), false, vin + " reading", A::StaticText,
            "last scan", "", Enabled | ReadOnly);
    }
    row("Combo1(7)", true, "Vin 7 input range", A::ComboBox, "", "Vin 7", Disabled);
    row("Text1", false, "Website", A::EditableText, "donation page", "Website:", Enabled | ReadOnly,
        true);
    row("Author", false, "Author", A::StaticText, "", "", Enabled | ReadOnly, true);
    row("Label1", false,
        "Welcome to this program!  If you find it useful please consider a donation.",
        A::StaticText, "", "", Enabled | ReadOnly, true);
}

void TestForm8018::controlsAsAScreenReaderSeesThem()
{
    QFETCH(bool, about);
    QFETCH(QString, control);
    QFETCH(bool, running);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, description);
    QFETCH(QString, label);
    QFETCH(int, state);
    WindowRig rig;
    if (running)
        rig.button()->click();
    // The two windows share object names such as "Text1", so the search starts from the window the
    // row is about.
    QWidget *window = about ? static_cast<QWidget *>(rig.form->aboutWindow()) : rig.form.get();
    QWidget *widget = window->findChild<QWidget *>(control);
    QVERIFY(widget);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(int(iface->role()), role);
    // The column holds a part of the description. An empty one is contained in any text, so those
    // rows check nothing of it.
    QVERIFY2(iface->text(QAccessible::Description).contains(description),
             qPrintable(iface->text(QAccessible::Description)));
    // Gathers the names of the labels tied to the control. Comparing the whole list also catches a
    // second label, or one where none is expected.
    QStringList labels;
    for (const auto &[other, relation] : iface->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    QCOMPARE(labels, label.isEmpty() ? QStringList{} : QStringList{label});
    const QAccessible::State is = iface->state();
    // Enabled is not compared as a flag of its own: it counts as the absence of Disabled.
    QCOMPARE(bool(is.disabled), bool(state & Disabled));
    QCOMPARE(bool(is.checked), bool(state & Checked));
    QCOMPARE(bool(is.readOnly), bool(state & ReadOnly));
}

void TestForm8018::milliampRangeCarriesTheResistorNote()
{
    WindowRig rig;
    QComboBox *range = rig.range(2);
    // The entries are read through the accessible object of the popup's view, where each one is a
    // child with its own description.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(range->view());
    QVERIFY(list);
    QStringList withNote;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *entry = list->child(i);
        if (entry->text(QAccessible::Description).contains("125 ohm resistor to ground"))
            withNote << entry->text(QAccessible::Name);
    }
    // The note must be on this entry alone; on a voltage or thermocouple entry it would mislead.
    QCOMPARE(withNote, QStringList{"+/- 20mA"});
}

void TestForm8018::displaysExposeTheirText()
{
    WindowRig rig;
    rig.range(0)->setCurrentText("Type K");
    rig.button()->click();
    // Just past one period, when the first scan's reading is on display; the check below makes
    // sure that there is a text to compare.
    rig.time->advance(kTenSecondPeriodMs + 5);
    const QString reading = rig.reading(0)->text();
    QVERIFY(!reading.isEmpty());
    for (const QString &control : {QStringLiteral("Label1(0)"), QStringLiteral("Label4")}) {
        QLabel *display = rig.child<QLabel>(control);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(display);
        // A label's text must be offered both as the value and through the text interface, since a
        // reader may ask for either.
        QCOMPARE(iface->text(QAccessible::Value), display->text());
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), display->text());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(rig.range(0))->text(QAccessible::Value),
             QStringLiteral("Type K"));
}

// The tests work on widgets, so this form of main is needed: it creates a QApplication.
QTEST_MAIN(TestForm8018)
#include "tst_form8018.moc"

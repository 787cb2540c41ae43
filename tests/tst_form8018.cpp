/*
 * Checks the main window as a user meets it: layout, captions, focus order, and what changes while
 * a run goes on. WindowRig builds the real form on a simulated port and a virtual clock and writes
 * its logs to a temporary folder. Tests look widgets up by object name, click them or type into
 * them, advance the clock by hand, then read back labels, colours and the log file. Nothing is
 * scanned until the clock is moved, so a test that expects a row has to advance by a whole scan
 * and the pause after it.
 */
#include "SimulatedSerialPort.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "core/SamplingRates.h"
#include "module/ModuleCommands.h"
#include "ui/About.h"
#include "ui/Form8018.h"
#include "ui/Twips.h"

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
#include <QTemporaryDir>
#include <QTest>

namespace {

// Eight channels of 1060 make 8480. Readings and the row appear 1500 later, at 9980.
constexpr qint64 kScan = 8 * 1060;

// The main window on the simulated module in virtual time, its files in a fresh folder.
struct WindowRig {
    WindowRig(const QString &dataFile = {})
    {
        // The form takes ownership of port and clock, so plain pointers are kept before the move;
        // moving a unique_ptr leaves the object where it is. The clock is made first because the
        // port is built on it.
        auto ownedTime = std::make_unique<VirtualTime>();
        time = ownedTime.get();
        auto ownedPort = std::make_unique<SimulatedSerialPort>(*time);
        port = ownedPort.get();
        form = std::make_unique<Form8018>(
            std::move(ownedPort), std::move(ownedTime),
            Logger::Paths{dataFile.isEmpty() ? dir.filePath("data/8018.txt") : dataFile,
                          dir.filePath("backup/8018.bak")});
        form->show();
    }
    // Gives nullptr when no child has both this name and this type, so a renamed control shows up
    // as a crash unless the caller checks.
    template <typename T> T *child(const QString &name) const { return form->findChild<T *>(name); }
    QComboBox *range(int c) const { return child<QComboBox>(QStringLiteral("Combo1(%1)").arg(c)); }
    QLabel *reading(int c) const { return child<QLabel>(QStringLiteral("Label1(%1)").arg(c)); }
    QPushButton *button() const { return child<QPushButton>("Command1"); }
    void trigger(const char *action) const { form->findChild<QAction *>(action)->trigger(); }
    QColor buttonColour() const
    {
        // Samples the middle column 6 pixels below the top edge, inside the frame but above the
        // centred caption, whose letters would otherwise spoil the colour.
        const QImage image = button()->grab().toImage();
        return image.pixelColor(image.width() / 2, 6);
    }

    // Declared first and so destroyed last: the form, with the port and clock it owns, is gone
    // before its folder is removed. The two plain pointers are valid only as long as the form.
    QTemporaryDir dir;
    VirtualTime *time = nullptr;
    SimulatedSerialPort *port = nullptr;
    std::unique_ptr<Form8018> form;
};

} // namespace

// Stands in for the browser. QDesktopServices calls the handler by slot name, so open must stay a
// slot taking one QUrl, and the class needs Q_OBJECT.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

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
    void readingsChangeTogether();
    void longPathIsElidedWithTooltip();
    void problemsShareOneBoxThatDoesNotBlock();
    void readMeOpensTheAddress();
    void aboutOpensWhileTheRunGoesOn();
};

void TestForm8018::windowFrame()
{
    WindowRig rig;
    QCOMPARE(rig.form->windowTitle(), QStringLiteral("RazuvUzozuv 8018 Thermocouple Input"));
    // Sizes are given in twips, 1440 to the inch, so the pixel values depend on the screen. At 96
    // dpi one pixel is 15 twips and the content measures 695 by 178.
    const int dpi = rig.form->logicalDpiX();
    QCOMPARE(rig.form->centralWidget()->size(),
             QSize(Twips::toPixels(10425, dpi), Twips::toPixels(2670, dpi)));
    // Equal limits mean the user cannot resize the window; by default the two differ widely.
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
    // Left, top, width and height in twips, as the geometry test converts them.
    const struct {
        const char *name;
        int l, t, w, h;
    } table[] = {
        {"Command1", 360, 360, 1215, 855}, {"Frame1(10)", 1680, 360, 1095, 855},
        {"Option12", 120, 240, 855, 195},  {"Option13", 120, 600, 855, 195},
        {"Label2", 2880, 480, 1575, 255},  {"Combo2", 2880, 840, 1575, 315},
        {"Label3", 4680, 480, 1575, 255},  {"Label4", 4680, 840, 1575, 375},
        {"Label18", 6720, 120, 1335, 255}, {"Text1", 8160, 120, 2175, 285},
        {"Label17", 6840, 480, 1335, 255}, {"Label5", 8280, 480, 2055, 255},
        {"Label7", 6240, 720, 1935, 255},  {"Label8", 8280, 720, 2055, 255},
        {"Label6", 6720, 1080, 3255, 255},
    };
    for (const auto &row : table)
        QTest::newRow(row.name) << row.name << QRect(row.l, row.t, row.w, row.h);
    for (int c = 0; c < 8; ++c) {
        // Columns are 1200 apart but 1215 wide, so neighbours overlap by 15 twips, one pixel at 96
        // dpi. Channel 7 starts at 360 + 8400 = 8760.
        const int left = 360 + 1200 * c;
        // The first entry names the tuple type, and the other two, in bare braces, take it from
        // there.
        for (const auto &[name, top, height] :
             {std::tuple{"Combo1", 1320, 315}, {"Label1", 1680, 495}, {"Label10", 2280, 255}}) {
            const QString control = QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(c);
            QTest::newRow(qPrintable(control)) << control << QRect(left, top, 1215, height);
        }
    }
}

void TestForm8018::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    WindowRig rig;
    // Looked up as a plain QWidget because the table mixes buttons, frames, labels and lists. The
    // check that follows stops a wrong name before it is dereferenced.
    const QWidget *widget = rig.child<QWidget>(name);
    QVERIFY(widget);
    // Command1, for example, goes from 360, 360, 1215, 855 twips to 24, 24, 81, 57 pixels at 96
    // dpi.
    QCOMPARE(widget->geometry(), Twips::toRect(twips.left(), twips.top(), twips.width(),
                                               twips.height(), widget->logicalDpiX()));
}

void TestForm8018::captionsEntriesAndFonts()
{
    WindowRig rig;
    for (int c = 0; c < 8; ++c) {
        QComboBox *range = rig.range(c);
        QVERIFY(range->isEditable());
        QStringList entries;
        for (int i = 0; i < range->count(); ++i)
            entries << range->itemText(i);
        // Compares texts and order with the list the module code offers, so both have to change
        // together.
        QCOMPARE(entries, ModuleCommands::selectionTexts());
        QCOMPARE(range->currentText(), QStringLiteral("Not Used"));
        QCOMPARE(rig.child<QLabel>(QStringLiteral("Label10(%1)").arg(c))->text(),
                 QStringLiteral("Vin %1").arg(c));
        QVERIFY(rig.reading(c)->text().isEmpty());
    }
    QComboBox *rate = rig.child<QComboBox>("Combo2");
    QCOMPARE(rate->count(), 7);
    QCOMPARE(rate->itemText(6), QStringLiteral("1 hour"));
    QCOMPARE(rate->currentText(), QStringLiteral("10 second"));
    QCOMPARE(rig.child<QLineEdit>("Text1")->text(), QStringLiteral("test"));
    QVERIFY(rig.child<QRadioButton>("Option12")->isChecked());
    QCOMPARE(rig.child<QLabel>("Label6")->text(),
             QStringLiteral("(mA input needs 125 ohm resistor to ground)"));
    QCOMPARE(rig.buttonColour(), QColor(0, 255, 0));

    // Whatever face stands in for the original, no caption is cut off.
    for (const QLabel *label : rig.form->findChildren<QLabel *>()) {
        // The search goes through the whole object tree, including labels in other windows that
        // belong to the form. Those and empty labels are left out.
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
    // The focus chain is a ring, so the loop needs an end of its own: 13 names found, or 200 steps
    // if some are missing.
    for (int i = 0; i < 200 && order.size() < 13; ++i, widget = widget->nextInFocusChain()) {
        // An editable list holds a line edit that takes the focus itself; it is counted as its
        // parent list.
        QWidget *control =
            qobject_cast<QComboBox *>(widget->parentWidget()) ? widget->parentWidget() : widget;
        // Leaves out widgets the Tab key skips and those without a name. The list and its line
        // edit follow each other under one name, so a repeat of the last name is dropped.
        if ((control->focusPolicy() & Qt::TabFocus) && !control->objectName().isEmpty()
            && (order.isEmpty() || order.last() != control->objectName()))
            order << control->objectName();
    }
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(order, (QStringList{"Command1", "Text1", "Option12", "Option13", "Combo1(0)",
                                 "Combo1(1)", "Combo1(2)", "Combo1(3)", "Combo1(4)", "Combo1(5)",
                                 "Combo1(6)", "Combo1(7)", "Combo2"}));
}

void TestForm8018::enabledStatesFollowTheRun()
{
    WindowRig rig;
    // Controls that must not change during a run; of the eight channel lists, the first and the
    // last stand for the rest.
    const QStringList setup{"Text1",  "Frame1(10)", "Option12", "Option13",
                            "Combo2", "Combo1(0)",  "Combo1(7)"};
    // Captures by reference, so it reads the widgets as they are at the time of the call. On a
    // mismatch the failing control's name is printed.
    auto enabled = [&](bool expected) {
        for (const QString &name : setup)
            QVERIFY2(rig.child<QWidget>(name)->isEnabled() == expected, qPrintable(name));
    };

    // Choosing the second option before the start is what makes the run open port 2.
    rig.child<QRadioButton>("Option13")->click();
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    enabled(false);
    QCOMPARE(rig.button()->text(), QStringLiteral("Stop"));
    QCOMPARE(rig.buttonColour(), QColor(255, 0, 0));
    // No time has passed yet: the first channel is announced by the click itself.
    QCOMPARE(rig.child<QLabel>("Label4")->text(), QStringLiteral("Sampling Vin 0"));
    QCOMPARE(rig.port->openedPortNumber, 2);
    QVERIFY(rig.button()->isEnabled());

    // One whole scan and its row, so the stop falls after a finished cycle and not inside one.
    rig.time->advance(kScan + 1500);
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    enabled(true);
    QCOMPARE(rig.button()->text(), QStringLiteral("Start"));
    QCOMPARE(rig.buttonColour(), QColor(0, 255, 0));
    QVERIFY(rig.child<QLabel>("Label4")->text().isEmpty());
    QVERIFY(!rig.port->isOpen());
}

void TestForm8018::typedListTextIsKeptAndLogged()
{
    WindowRig rig;
    QComboBox *range = rig.range(2);
    // Selecting the old text first lets the typing replace "Not Used" instead of being added to
    // it.
    range->lineEdit()->selectAll();
    QTest::keyClicks(range->lineEdit(), "Type Q");
    QTest::keyClick(range->lineEdit(), Qt::Key_Return);
    QCOMPARE(range->count(), 17); // not added to the list
    QCOMPARE(range->currentText(), QStringLiteral("Type Q"));

    QTest::mouseClick(rig.button(), Qt::LeftButton);
    rig.time->advance(kScan + 1500);
    const QByteArray data = readAll(rig.dir.filePath("data/8018.txt"));
    // The second heading line has two empty fields under Date and Time, then one per channel, so
    // "Type Q" in third place belongs to channel 2. The run is still going, so the heading must
    // already be on disk.
    QVERIFY(data.contains(",,Not Used,Not Used,Type Q,Not Used"));
    QVERIFY(!rig.reading(2)->text().isEmpty()); // shown like any used channel
}

void TestForm8018::readingsChangeTogether()
{
    WindowRig rig;
    for (int c : {0, 3, 7})
        rig.range(c)->setCurrentText("Type K");
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    // One tick before the row is due. Channel 0 was sampled long before, yet no label may show
    // anything: readings appear together, not one by one.
    rig.time->advance(kScan + 1499);
    for (int c = 0; c < 8; ++c)
        QVERIFY(rig.reading(c)->text().isEmpty());
    rig.time->advance(1);
    // Both sides must agree: for channel 3 the label is filled and the condition false, for
    // channel 1 it is empty and the condition true.
    for (int c = 0; c < 8; ++c)
        QCOMPARE(rig.reading(c)->text().isEmpty(), c != 0 && c != 3 && c != 7);
}

void TestForm8018::longPathIsElidedWithTooltip()
{
    QTemporaryDir deep;
    // Eighty letters in one folder name are far more than the label can hold, 2055 twips or 137
    // pixels at 96 dpi.
    const QString path = deep.filePath(QString(80, 'x') + "/derider/data/8018.txt");
    WindowRig rig(path);
    QLabel *label = rig.child<QLabel>("Label5");
    // U+2026 is the ellipsis that marks the shortened text; the tooltip must still give the whole
    // path.
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    QCOMPARE(label->toolTip(), QDir::toNativeSeparators(path));
}

void TestForm8018::problemsShareOneBoxThatDoesNotBlock()
{
    WindowRig rig;
    rig.form->showProblem("First problem.");
    rig.form->showProblem("Second problem.");
    const QList<QMessageBox *> boxes = rig.form->findChildren<QMessageBox *>();
    // The second message joins the first in the same box, so a series of problems does not pile up
    // windows.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0]->isVisible());
    QVERIFY(boxes[0]->text().contains("First problem.")
            && boxes[0]->text().contains("Second problem."));
    // With no modal widget the main window stays usable, and a run can be stopped while the box is
    // open.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestForm8018::readMeOpensTheAddress()
{
    WindowRig rig;
    UrlCatcher catcher;
    const QUrl address(Form8018::readMeAddress());
    // Sends addresses of this scheme to the catcher, so no browser starts during the test.
    QDesktopServices::setUrlHandler(address.scheme(), &catcher, "open");
    rig.trigger("mnuReadMeItem");
    // Removed before the comparison, because a failing QCOMPARE returns at once and the handler
    // would outlive the catcher.
    QDesktopServices::unsetUrlHandler(address.scheme());
    QCOMPARE(catcher.urls, QList<QUrl>{address});
    QVERIFY(address.path().endsWith("/products_software_razuvuzozuv_8018_readme.html"));
}

void TestForm8018::aboutOpensWhileTheRunGoesOn()
{
    WindowRig rig;
    // The run is started first, so that opening the second window is tested against a live scan.
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    rig.trigger("mnuAboutItem");

    About *about = rig.form->aboutWindow();
    QVERIFY(about->isVisible());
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
    // The address alone may take the focus, so that it can be selected and copied; the other
    // widgets must refuse it.
    for (const QWidget *widget : about->findChildren<QWidget *>())
        QCOMPARE(widget->focusPolicy() != Qt::NoFocus, widget == address);

    // The scan goes on and the main window still answers.
    rig.time->advance(kScan + 1500);
    // Date and time come from the virtual clock, which is why a fixed text can be expected here.
    QVERIFY(readAll(rig.dir.filePath("data/8018.txt")).contains("12/18/2026,09:00,"));
    QTest::mouseClick(rig.button(), Qt::LeftButton);
    QCOMPARE(rig.button()->text(), QStringLiteral("Start"));
}

// Creates a full QApplication, which widgets cannot do without, so the tests need a display or a
// Qt platform plugin that replaces one.
QTEST_MAIN(TestForm8018)
#include "tst_form8018.moc"

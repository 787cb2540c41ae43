// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ui/Form8018.h"

#include "core/SamplingRates.h"
#include "module/ModuleCommands.h"
#include "module/SerialPort.h"
#include "notice/NoticeText.h"
#include "ui/About.h"
#include "ui/Form8018Layout.h"
#include "ui/RangeListAccessible.h"
#include "ui/ReadoutAccessible.h"
#include "ui/Twips.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <cstdio>

#ifndef TC8018_MAKER_SITE
// Builds the main window and passes events between its controls and the logger, which does the
// logging work. A click goes through a small handler to the logger; the logger acts back on the
// window through the WindowOperations setters and reports failures by signals that end in one
// shared message box. Construction runs in a strict order: menu and controls, then the logger,
// then its connections, then start-up. Closing stops the timers and lets the port go, while kept
// lines are flushed only in the destructor.
#define TC8018_MAKER_SITE "https://maker.example"
#endif

namespace {

const QStringList kSansSerif{QStringLiteral("MS Sans Serif"),
                             QStringLiteral("Microsoft Sans Serif"),
                             QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};

namespace Layout = Form8018Layout;

// Places a control where the layout table puts it, for channel c where it has one.
void place(QWidget *widget, const Layout::Place &at, int c = 0)
{
    // Only the left edge moves with the channel: a step of 1000 twips would put channel 3 at left
    // + 3000. With c = 0 the step has no effect.
    Twips::place(widget, at.left + at.step * c, at.top, at.width, at.height);
}

// A label that shows a value gets the name of what it shows, before anything asks for its
// accessible interface, which is then kept.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const Layout::Place &at,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop,
                  const QString &valueName = {}, int c = 0)
{
    auto *label = new QLabel(parent);
    if (!valueName.isEmpty())
        ReadoutAccessible::name(label, valueName);
    // The text is set before the place, and neither resizes the other: the geometry comes from the
    // layout table alone.
    label->setText(text);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment);
    place(label, at, c);
    return label;
}

void giveBorder(QLabel *label)
{
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
}

QComboBox *makeList(QWidget *parent, const QString &name, const QStringList &entries,
                    const QString &accessibleName)
{
    auto *combo = new QComboBox(parent);
    // Before anything asks for the list's accessible interface, which is then kept.
    RangeListAccessible::name(combo, accessibleName);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert); // a typed text stays a typed text
    // The default completer fills a typed prefix out to an entry and, when editing ends,
    // switches to an entry that differs only in case: the log would then hold a text the
    // operator never typed. Without it, only a text equal to an entry selects that entry.
    combo->setCompleter(nullptr);
    combo->addItems(entries);
    combo->setCurrentIndex(0);
    return combo;
}

} // namespace

// The order of the body matters. The logger is handed this window, so the controls must exist
// before it does, and its signals are connected before Form_Load so that a notice sent during
// start-up is shown. Members are destroyed in reverse order of declaration: the logger goes before
// the port and the time source it was given references to.
Form8018::Form8018(std::unique_ptr<SerialPort> port, std::unique_ptr<TimeSource> timeSource,
                   Logger::Paths paths, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                              | Qt::MSWindowsFixedSizeDialogHint)
    , m_timeSource(std::move(timeSource))
    , m_port(std::move(port))
    , m_about(std::make_unique<About>(donationAddress()))
{
    // Only this window keeps the program alive: closing it ends the program even while
    // the About window or a problem message is still open.
    m_about->setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName(QStringLiteral("Form8018"));
    setWindowTitle(QStringLiteral("RazuvUzozuv 8018 Thermocouple Input"));
    buildMenu();
    buildControls();
    const QSize inside = centralWidget()->size();
    // The fixed size covers the menu bar as well as the central widget, so the bar's height is
    // added; without it the bar would take its room from the controls.
    setFixedSize(inside.width(), inside.height() + menuBar()->sizeHint().height());

    m_logger = std::make_unique<Logger>(*m_port, *m_timeSource, std::move(paths), this);
    connectControls();
    Form_Load();
}

void Form8018::connectControls()
{
    // In the logger's context: they go with it, before the controls do.
    QObject *context = &m_logger->connections();
    connect(Command1, &QPushButton::clicked, context, [this] { Command1_Click(); });
    // The clicked signal comes from the operator only. setPortChosen checks a button from code,
    // which emits toggled but not clicked, so the logger's own choice does not come back to it as
    // a new one.
    connect(Option12, &QRadioButton::clicked, context, [this] { Option12_Click(); });
    connect(Option13, &QRadioButton::clicked, context, [this] { Option13_Click(); });
    connect(m_logger.get(), &Logger::notice, context,
            [this](NoticeText::Level, const QString &message) { showProblem(message); });
    // Once the window can show nothing more.
    connect(m_logger.get(), &Logger::noticeAtExit, context, [](const QString &message) {
        std::fprintf(stderr, "tc8018: %s\n",
                     qPrintable(NoticeText::worded(message, NoticeText::FrontEnd::Window)));
    });
}

void Form8018::Form_Load()
{
    m_logger->startUp();
}

void Form8018::Command1_Click()
{
    // One button both starts and stops. The logger's state decides which, not the caption, so the
    // wording on the button can't lead to the wrong action.
    if (m_logger->isRunning()) {
        m_logger->stop();
        return;
    }
    // A snapshot of the controls at the moment of the press. The ranges start empty and are filled
    // channel by channel below; since the lists are editable, each text may be one the operator
    // typed rather than an entry.
    RunChoices choices{testName(), {}, rateText()};
    for (int c = 0; c < kChannelCount; ++c)
        choices.ranges[c] = rangeText(c);
    m_logger->start(choices);
}

void Form8018::Option12_Click()
{
    m_logger->choosePort(1);
}

void Form8018::Option13_Click()
{
    m_logger->choosePort(2);
}

Form8018::~Form8018()
{
    // Flushed here, while the logger, the port and the controls all still exist. The members go
    // after this body, and the child widgets only after them, in the base class destructor.
    m_logger->flushKeptLines();
}

QString Form8018::readMeAddress()
{
    // The macro must expand to a string literal, because it is joined to the path at compile time.
    return QStringLiteral(TC8018_MAKER_SITE "/products_software_razuvuzozuv_8018_readme.html");
}

QString Form8018::donationAddress()
{
    return QStringLiteral(TC8018_MAKER_SITE "/donation.html");
}

// Must run before the constructor reads the menu bar's size hint, since the bar is created here
// and its entries give it its height.
void Form8018::buildMenu()
{
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelpItem"));
    QAction *readMe = help->addAction(QStringLiteral("&Read Me"));
    readMe->setObjectName(QStringLiteral("mnuReadMeItem"));
    connect(readMe, &QAction::triggered, this, &Form8018::mnuReadMeItem_Click);
    QAction *about = help->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("mnuAboutItem"));
    connect(about, &QAction::triggered, this, &Form8018::mnuAboutItem_Click);
}

// Creates the controls first, then fits the fonts, then fixes the label sizes and the tab order,
// and adds the accessibility texts last. The fitting measures sizes set by place, and the
// accessibility step looks labels up by name, so neither can move forward.
void Form8018::buildControls()
{
    auto *inside = new QWidget(this);
    inside->setObjectName(QStringLiteral("inside"));
    setCentralWidget(inside);
    // The horizontal dpi serves for both directions, as it does in Twips::place, so the central
    // widget and the controls in it keep the same scale.
    const int dpi = inside->logicalDpiX();
    inside->setFixedSize(Twips::toPixels(Layout::inside.width, dpi),
                         Twips::toPixels(Layout::inside.height, dpi));

    Command1 = new QPushButton(QStringLiteral("Start"), inside);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(Twips::font(kSansSerif, 13.5));
    place(Command1, Layout::Command1);

    // The radio buttons are children of this frame: that makes them exclude each other, makes
    // their places relative to the frame, and lets disabling the frame disable both.
    Frame1 = new QGroupBox(inside);
    Frame1->setObjectName(QStringLiteral("Frame1(10)"));
    place(Frame1, Layout::Frame1);
    Option12 = new QRadioButton(QStringLiteral("Com1"), Frame1);
    Option12->setObjectName(QStringLiteral("Option12"));
    place(Option12, Layout::Option12);
    Option13 = new QRadioButton(QStringLiteral("Com2"), Frame1);
    Option13->setObjectName(QStringLiteral("Option13"));
    place(Option13, Layout::Option13);

    makeLabel(inside, "Label2", QStringLiteral("Sampling Rate"), Layout::Label2);
    Combo2 = makeList(inside, QStringLiteral("Combo2"), SamplingRates::rateTexts(),
                      QStringLiteral("Sampling rate"));
    place(Combo2, Layout::Combo2);

    makeLabel(inside, "Label3", QStringLiteral("Status"), Layout::Label3, Qt::AlignHCenter);
    Label4 = makeLabel(inside, "Label4", QString(), Layout::Label4, Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("Status"));
    // Without this, Qt guesses the format, and a status text that looks like markup would be
    // rendered instead of shown as it is.
    Label4->setTextFormat(Qt::PlainText);
    giveBorder(Label4);

    makeLabel(inside, "Label18", QStringLiteral("Enter Test Name"), Layout::Label18);
    Text1 = new QLineEdit(inside);
    Text1->setObjectName(QStringLiteral("Text1"));
    place(Text1, Layout::Text1);

    makeLabel(inside, "Label17", QStringLiteral("File Appended to"), Layout::Label17,
              Qt::AlignRight);
    // Left empty here, so the caption fitting below passes it by; setElidedPath shortens the path
    // to the label's width instead.
    Label5 = makeLabel(inside, "Label5", QString(), Layout::Label5, Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("Data file"));
    makeLabel(inside, "Label7", QStringLiteral("Backup File Appended to"), Layout::Label7,
              Qt::AlignRight);
    Label8 = makeLabel(inside, "Label8", QString(), Layout::Label8, Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("Backup file"));
    makeLabel(inside, "Label6", QStringLiteral("(mA input needs 125 ohm resistor to ground)"),
              Layout::Label6);

    for (int c = 0; c < kChannelCount; ++c) {
        Combo1[c] =
            makeList(inside, QStringLiteral("Combo1(%1)").arg(c), ModuleCommands::selectionTexts(),
                     QStringLiteral("Vin %1 input range").arg(c));
        place(Combo1[c], Layout::Combo1, c);

        Label1[c] = new QLabel(inside);
        ReadoutAccessible::name(Label1[c], QStringLiteral("Vin %1 reading").arg(c));
        Label1[c]->setObjectName(QStringLiteral("Label1(%1)").arg(c));
        Label1[c]->setAlignment(Qt::AlignCenter);
        Label1[c]->setTextFormat(Qt::PlainText); // a reply is shown as the characters it is
        Label1[c]->setFont(Twips::font(kSansSerif, 13.5));
        place(Label1[c], Layout::Label1, c);
        giveBorder(Label1[c]);

        // The name passed in is empty because makeLabel takes a fixed string; the next line sets
        // the one with the channel number.
        Label10[c] = makeLabel(inside, "", QStringLiteral("Vin %1").arg(c), Layout::Label10,
                               Qt::AlignHCenter, {}, c);
        Label10[c]->setObjectName(QStringLiteral("Label10(%1)").arg(c));
        Label10[c]->setFont(Twips::font(kSansSerif, 12, true));
    }

    // Where the original faces are missing a stand-in may run larger: no caption is cut.
    for (QLabel *label : inside->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            Twips::fitText(label, label->text());
    Twips::fitText(Command1, QStringLiteral("Start"));
    // The reading labels are still empty, so the loop above skipped them. The first is fitted to a
    // sample of eight characters, and the others take over its font, which keeps all readings the
    // same size.
    Twips::fitText(Label1[0], QStringLiteral("+0000.00"));
    for (QLabel *reading : Label1)
        reading->setFont(Label1[0]->font());
    // Of a fixed size, a label whose text changes asks its parent for no new layout.
    for (QLabel *changing : inside->findChildren<QLabel *>())
        changing->setFixedSize(changing->size());

    // Each call puts the second widget right after the first, so the calls must follow the chain
    // from its start: button, test name, ports, ranges of channel 0 upwards, then the rate.
    setTabOrder(Command1, Text1);
    setTabOrder(Text1, Option12);
    setTabOrder(Option12, Option13);
    setTabOrder(Option13, Combo1[0]);
    for (int c = 1; c < kChannelCount; ++c)
        setTabOrder(Combo1[c - 1], Combo1[c]);
    setTabOrder(Combo1[kChannelCount - 1], Combo2);
    describeForAssistiveTechnology();
}

// Names, descriptions and label-to-field ties for screen readers; nothing of it shows.
void Form8018::describeForAssistiveTechnology()
{
    QWidget *inside = centralWidget();
    // Looks a label up by the object name makeLabel gave it. A name changed in one place only
    // would make this return null, and the callers use the result unchecked.
    auto label = [inside](const QString &name) { return inside->findChild<QLabel *>(name); };

    Text1->setAccessibleName(QStringLiteral("Test name"));
    Text1->setAccessibleDescription(
        QStringLiteral("Written with the run's start and stop lines in both log files"));
    label(QStringLiteral("Label18"))->setBuddy(Text1);
    Frame1->setAccessibleName(QStringLiteral("Serial port"));
    for (QRadioButton *option : {Option12, Option13})
        option->setAccessibleDescription(
            QStringLiteral("The serial port the module is on, opened at the next Start"));

    Combo2->setAccessibleDescription(QStringLiteral("How often a row is logged"));
    label(QStringLiteral("Label2"))->setBuddy(Combo2);
    label(QStringLiteral("Label3"))->setBuddy(Label4);
    label(QStringLiteral("Label17"))->setBuddy(Label5);
    label(QStringLiteral("Label7"))->setBuddy(Label8);

    const QString milliamps = QStringLiteral("+/- 20mA");
    const QString resistor = QStringLiteral("A +/- 20mA input needs a 125 ohm resistor to ground");
    for (int c = 0; c < kChannelCount; ++c) {
        const QString channel = QStringLiteral("Vin %1").arg(c);
        Combo1[c]->setAccessibleDescription(
            QStringLiteral("Input range or thermocouple type of %1, or Not Used. ").arg(channel)
            + resistor + QLatin1Char('.'));
        // Only an entry with exactly this text gets the resistor hint. If there is none, findText
        // returns -1 and setItemData changes nothing.
        const int item = Combo1[c]->findText(milliamps, Qt::MatchExactly);
        Combo1[c]->setItemData(item, resistor, Qt::AccessibleDescriptionRole);
        Label10[c]->setBuddy(Combo1[c]);
        Label1[c]->setAccessibleDescription(
            QStringLiteral("The reading of the last scan, as the module sent it"));
    }
    // Sets the caption the button already has, for the sake of the description that goes with it.
    setStartStopCaption(Command1->text());
}

void Form8018::closeEvent(QCloseEvent *event)
{
    // Closing ends the program's work, not the run: no Stop, so no stop line and no
    // further row; the port is let go at once.
    m_logger->timers().stopAll();
    // Closed only after the timers have stopped, so that no later tick meets a closed port.
    if (m_port->isOpen())
        m_port->close();
    // The About window was made without a parent, so it would stay on the screen if it were not
    // closed here.
    m_about->close();
    if (m_problemBox)
        m_problemBox->close();
    QMainWindow::closeEvent(event);
}

void Form8018::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    Twips::centreOnScreen(this);
}

// Shows a path in a label of limited width. The cut is made for the label's present width and font
// and is not repeated on a resize, which works because buildControls fixed the label's size
// beforehand.
void Form8018::setElidedPath(QLabel *label, const QString &path)
{
    // Cutting in the middle keeps both ends in view, the start of the path and the file name: a
    // long path may read like "/home/op…/run.txt".
    const QString shown = label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width());
    label->setText(shown);
    // The tool tip carries the full path only when the label had to cut it; an empty one clears
    // the tip of an earlier path.
    label->setToolTip(shown == path ? QString() : path);
    label->setAccessibleDescription(path);
}

void Form8018::setDataFileCaption(const QString &path)
{
    setElidedPath(Label5, path);
}
void Form8018::setBackupFileCaption(const QString &path)
{
    setElidedPath(Label8, path);
}
void Form8018::setTestName(const QString &name)
{
    Text1->setText(name);
}
QString Form8018::testName() const
{
    return Text1->text();
}
void Form8018::setTestNameEditable(bool editable)
{
    // Read-only is milder than disabled: the text can still be focused, selected and copied.
    Text1->setReadOnly(!editable);
}
void Form8018::setTestNameEnabled(bool enabled)
{
    Text1->setEnabled(enabled);
}
// The description depends on an exact match: "Stop" gets the text about stopping, and any other
// caption the one about starting.
void Form8018::setStartStopCaption(const QString &caption)
{
    Command1->setText(caption);
    // The name is the caption itself; the description says what a press does now.
    Command1->setAccessibleDescription(
        caption == QLatin1String("Stop")
            ? QStringLiteral("Stops the run; a stop line closes it in both log files")
            : QStringLiteral("Starts a run: a row goes to both log files every sampling period"));
}

void Form8018::setStartStopColour(ButtonColour colour)
{
    // A style sheet with its own border: desktop styles otherwise shade or ignore the
    // button's colour, and the operator reads the run state from it.
    const char *fill = colour == ButtonColour::Green ? "rgb(0, 255, 0)" : "rgb(255, 0, 0)";
    // Each call replaces the whole sheet, so nothing of the former colour remains. Green turns %1
    // into "rgb(0, 255, 0)". When the button is both focused and pressed, the later rule wins and
    // the pressed border shows.
    Command1->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid rgb(64, 64, 64); "
                       "border-radius: 3px; }"
                       "QPushButton:focus { border: 2px solid black; }"
                       "QPushButton:pressed { border: 3px solid rgb(64, 64, 64); }")
            .arg(QLatin1String(fill)));
}

void Form8018::setPortFrameEnabled(bool enabled)
{
    // Works together with setPortButtonsEnabled: a port button takes clicks only while both the
    // frame and the button itself are enabled. Enabling the frame does not bring back a button
    // that was disabled on its own.
    Frame1->setEnabled(enabled);
}

void Form8018::setPortButtonsEnabled(bool enabled)
{
    Option12->setEnabled(enabled);
    Option13->setEnabled(enabled);
}

// Only 2 selects Option13; every other number falls back to Option12. The frame's exclusive choice
// unchecks the other button.
void Form8018::setPortChosen(int portNumber)
{
    (portNumber == 2 ? Option13 : Option12)->setChecked(true);
}

QString Form8018::rangeText(int channel) const
{
    // Unlike [], at() checks the index: a channel outside 0 to kChannelCount - 1 throws
    // std::out_of_range instead of reading past the array.
    return Combo1.at(channel)->currentText();
}
void Form8018::setRangeEnabled(int channel, bool enabled)
{
    Combo1.at(channel)->setEnabled(enabled);
}
QString Form8018::rateText() const
{
    return Combo2->currentText();
}
void Form8018::setRateEnabled(bool enabled)
{
    Combo2->setEnabled(enabled);
}
void Form8018::setStatusText(const QString &text)
{
    // Goes through ReadoutAccessible rather than the label's own setText, so that a screen reader
    // learns of the change.
    ReadoutAccessible::setText(Label4, text);
}
void Form8018::setReadingDisplay(int channel, const QString &text)
{
    ReadoutAccessible::setText(Label1.at(channel), text);
}

// Turns the notice into the window's wording, writes it to the program's message output and shows
// it. Nothing here waits for an answer, so the event loop goes on and scans continue while the box
// is open.
void Form8018::showProblem(const QString &notice)
{
    const QString message = NoticeText::worded(notice, NoticeText::FrontEnd::Window);
    // The message is passed as an argument, not as the format, so a percent sign in it stays a
    // plain character.
    qWarning("%s", qPrintable(message));
    // One box, never modal: a second problem joins the first instead of piling up windows.
    if (!m_problemBox) {
        // Made at the first problem and then kept: pressing OK only hides it, and this window, its
        // parent, deletes it.
        m_problemBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Logging problem"),
                                       QString(), QMessageBox::Ok, this);
        m_problemBox->setObjectName(QStringLiteral("problemBox"));
        m_problemBox->setWindowModality(Qt::NonModal);
    }
    // Texts are joined only while the box is on the screen. If A and then B arrive, it reads A, a
    // blank line, B; once the operator has dismissed it, a problem C shows alone.
    if (m_problemBox->isVisible() && !m_problemBox->text().isEmpty())
        m_problemBox->setText(m_problemBox->text() + QStringLiteral("\n\n") + message);
    else
        m_problemBox->setText(message);
    m_problemBox->show();
    m_problemBox->raise();
}

void Form8018::mnuReadMeItem_Click()
{
    QDesktopServices::openUrl(QUrl(readMeAddress()));
}

void Form8018::mnuAboutItem_Click()
{
    // Showing a window that is already open does not bring it forward, so it is also raised and
    // given the focus.
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

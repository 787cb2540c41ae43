// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LimitsDialog.h"

#include "viewlog/LogLines.h"
#include "viewlog/RangeUnits.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The columns that hold an optional limit, in the order of the table.
constexpr struct {
    int column;
    // A pointer to the member, so that showSettings() and typed() go through the same table and a
    // limit cannot be shown in one column and read from another.
    std::optional<double> ChannelLimits::*limit;
} kLimitColumns[] = {
    {LimitsDialog::WarningLow, &ChannelLimits::warningLow},
    {LimitsDialog::WarningHigh, &ChannelLimits::warningHigh},
    {LimitsDialog::CriticalLow, &ChannelLimits::criticalLow},
    {LimitsDialog::CriticalHigh, &ChannelLimits::criticalHigh},
    {LimitsDialog::WarningRateLow, &ChannelLimits::warningRateLow},
    {LimitsDialog::WarningRateHigh, &ChannelLimits::warningRateHigh},
    {LimitsDialog::CriticalRateLow, &ChannelLimits::criticalRateLow},
    {LimitsDialog::CriticalRateHigh, &ChannelLimits::criticalRateHigh},
};

// No limit gives an empty cell, which parsed() reads back as no limit. Fifteen digits keep 0.1 as
// \"0.1\", where seventeen would show 0.10000000000000001. The locale is the one parsed() tries
// first.
QString cellText(std::optional<double> value)
{
    return value ? QLocale().toString(*value, 'g', 15) : QString();
}

// A number as typed: in the operator's locale or with a decimal point.
std::optional<double> parsed(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    *ok = true;
    // An empty cell returns nullopt with `ok` true, a mistake returns nullopt with `ok` false:
    // callers must look at `ok` to tell \"no limit\" from \"not a number\".
    if (t.isEmpty())
        return std::nullopt;
    // The locale has the first say and the decimal point is the fallback. With a German locale
    // \"2,5\" is read here as 2.5, and \"1.500\" is 1500 because the point groups thousands there.
    double v = QLocale().toDouble(t, ok);
    if (!*ok)
        v = QLocale::c().toDouble(t, ok);
    return *ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

LimitsDialog::LimitsDialog(const AlarmSettings &settings, const RunSummary &run, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_channels(run.channelsInUse())
{
    setWindowTitle(tr("Alarm limits: %1").arg(LogLines::isolated(run.testName)));
    // One row for each channel in use: row r belongs to channel m_channels[r]. With channels 1, 3
    // and 8 in use, row 1 is channel 3, so a row must go through m_channels before it indexes the
    // settings.
    m_table = new QTableWidget(int(m_channels.size()), ColumnCount);
    // On two lines, so that every column is in view at once.
    m_table->setHorizontalHeaderLabels(
        {tr("Warning\nlow"), tr("Warning\nhigh"), tr("Critical\nlow"), tr("Critical\nhigh"),
         tr("Hyste-\nresis"), tr("Delay\n(rows)"), tr("Warning\nfall (/min)"),
         tr("Warning\nrise (/min)"), tr("Critical\nfall (/min)"), tr("Critical\nrise (/min)"),
         tr("Rate\nhysteresis"), tr("Rate over\n(min)"), tr("Latch")});
    // Tab leaves the table for the controls below it; the arrow keys move between cells.
    m_table->setTabKeyNavigation(false);
    m_table->setAccessibleName(tr("Limits of each channel in use"));
    QStringList channelNames;
    for (int c : m_channels) {
        const QString range = run.ranges.value(c);
        const QString unit = unitForRange(range);
        channelNames << (unit.isEmpty()
                             ? QStringLiteral("Vin %1 (%2)").arg(c).arg(range)
                             : QStringLiteral("Vin %1 (%2, %3)").arg(c).arg(range, unit));
    }
    m_table->setVerticalHeaderLabels(channelNames);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_notANumberRows = new QSpinBox;
    m_notANumberRows->setRange(0, 1000);
    // Qt shows this text in place of the lowest value, here 0.
    m_notANumberRows->setSpecialValueText(tr("off"));
    m_staleRun = new QCheckBox(tr("Alarm when a followed run has no new row for twice its "
                                  "sampling period and a minute"));
    m_sound = new QCheckBox(tr("Play a sound with each notification"));
    m_problem = new QLabel;
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));

    auto *form = new QFormLayout;
    form->addRow(tr("Readings that are not a number, rows in a row:"), m_notANumberRows);
    form->addRow(m_staleRun);
    form->addRow(m_sound);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Buttons with the action role emit neither accepted() nor rejected(), so loading and saving
    // leave the dialog open.
    QPushButton *loadButton = buttons->addButton(tr("&Load..."), QDialogButtonBox::ActionRole);
    QPushButton *saveButton = buttons->addButton(tr("&Save As..."), QDialogButtonBox::ActionRole);
    connect(loadButton, &QPushButton::clicked, this, &LimitsDialog::load);
    connect(saveButton, &QPushButton::clicked, this, &LimitsDialog::save);
    // This class's accept(), which checks the cells first and may keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);

    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("Limits are in each channel's unit; leave a limit empty for none. "
                               "An alarm starts after the delay's rows in a row beyond its limit "
                               "and ends when the value is back inside by the hysteresis. The "
                               "file holds minutes only, so the delay counts rows. Rates are in "
                               "the unit per minute over the minutes given, a fall as a negative "
                               "rate. A latched alarm stays active until it is acknowledged. "
                               "Arrow keys move in the table, Tab leaves it."));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(m_table);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // Needs the table, the spin box and the check boxes above. The cells must be filled before
    // fitTable(), which measures their contents.
    showSettings(settings);
    fitTable();
}

void LimitsDialog::fitTable()
{
    // The whole table in view, every channel's row and every column, with no scroll bar:
    // its size from its contents, and the dialog as large as it then needs.
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame is drawn on both sides, hence twice its width.
    const int frame = 2 * m_table->frameWidth();
    int width = m_table->verticalHeader()->sizeHint().width() + frame;
    for (int c = 0; c < m_table->columnCount(); ++c)
        width += m_table->columnWidth(c);
    int height = m_table->horizontalHeader()->sizeHint().height() + frame;
    for (int r = 0; r < m_table->rowCount(); ++r)
        height += m_table->rowHeight(r);
    // The minimum makes room for every cell, which the hidden scroll bars rely on; the maximum
    // height keeps a taller dialog from adding empty space below the last row.
    m_table->setMinimumSize(width, height);
    m_table->setMaximumHeight(height);
    // sizeHint() is asked only now, so that it counts the minimum size just given to the table.
    resize(std::max(width + 24, 720), sizeHint().height());
}

// Fills every cell and control from `settings`, replacing what was typed. It leaves m_settings
// alone, so a caller that changes the settings has to set that as well.
void LimitsDialog::showSettings(const AlarmSettings &settings)
{
    for (int row = 0; row < m_channels.size(); ++row) {
        // The array is indexed by channel number, not by row.
        const ChannelLimits &l = settings.channels[size_t(m_channels[row])];
        for (const auto &c : kLimitColumns)
            m_table->setItem(row, c.column, new QTableWidgetItem(cellText(l.*c.limit)));
        m_table->setItem(row, Hysteresis, new QTableWidgetItem(cellText(l.hysteresis)));
        // Plain digits without the locale's group separators, because typed() reads this column
        // with toInt().
        m_table->setItem(row, Delay, new QTableWidgetItem(QString::number(l.delayRows)));
        m_table->setItem(row, RateHysteresis, new QTableWidgetItem(cellText(l.rateHysteresis)));
        m_table->setItem(row, RateMinutes, new QTableWidgetItem(QString::number(l.rateMinutes)));
        auto *latch = new QTableWidgetItem;
        // Without the editable flag the cell is a check box only and takes no text.
        latch->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        latch->setCheckState(l.latch ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(row, Latch, latch);
    }
    m_notANumberRows->setValue(settings.notANumberRows);
    m_staleRun->setChecked(settings.staleRun);
    m_sound->setChecked(settings.sound);
}

// Reads the table and the controls into a copy of m_settings, which itself stays unchanged.
// Mistakes are gathered over all rows and shown together, and a single one makes the result
// nullopt. Both accept() and save() go through here, so neither takes settings with a known
// mistake.
std::optional<AlarmSettings> LimitsDialog::typed()
{
    AlarmSettings result = m_settings; // channels not in use keep their limits
    QStringList problems;
    for (int row = 0; row < m_channels.size(); ++row) {
        ChannelLimits &l = result.channels[size_t(m_channels[row])];
        auto cell = [&](int column) {
            QTableWidgetItem *item = m_table->item(row, column);
            // A cell without an item reads as empty.
            return item ? item->text() : QString();
        };
        auto mistake = [&](int column, const QString &what) {
            // The heading's line breaks are undone for the message. The hyphenated break has to go
            // first: \"Hyste-\\nresis\" becomes \"Hysteresis\", where the second step alone would
            // leave \"Hyste- resis\". The last three texts are filled in by one call, so a \"%4\"
            // typed into a cell is not taken for a placeholder.
            problems << tr("Vin %1, %2: \"%3\" %4")
                            .arg(m_channels[row])
                            .arg(m_table->horizontalHeaderItem(column)
                                     ->text()
                                     .replace(QStringLiteral("-\n"), QString())
                                     .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                 cell(column), what);
        };
        bool ok = true;
        for (const auto &c : kLimitColumns) {
            // parsed() sets `ok` anew on each call, so a bad cell does not count against the next
            // one. A bad cell leaves its limit empty, and the mistake recorded below keeps the
            // result from being returned.
            l.*c.limit = parsed(cell(c.column), &ok);
            if (!ok)
                mistake(c.column, tr("is not a number"));
        }
        const auto positive = [&](int column) {
            const auto value = parsed(cell(column), &ok);
            // An empty cell counts as 0 and is accepted; \"-1\" is a number but still a mistake.
            if (!ok || value.value_or(0) < 0)
                mistake(column, tr("is not a number of 0 or more"));
            // Held at 0 or more even after a mistake, so that contradictions() below does not work
            // on a negative hysteresis.
            return std::max(0.0, value.value_or(0));
        };
        l.hysteresis = positive(Hysteresis);
        l.rateHysteresis = positive(RateHysteresis);
        const auto whole = [&](int column, int fallback, const QString &what) {
            const int v = cell(column).trimmed().isEmpty() ? fallback : cell(column).toInt(&ok);
            if (!ok || v < 1)
                mistake(column, what);
            return std::max(1, v);
        };
        l.delayRows = whole(Delay, 1, tr("is not a whole number of rows, 1 or more"));
        l.rateMinutes = whole(RateMinutes, ChannelLimits().rateMinutes,
                              tr("is not a whole number of minutes, 1 or more"));
        const QTableWidgetItem *latch = m_table->item(row, Latch);
        l.latch = latch && latch->checkState() == Qt::Checked;
        // Asked only once all of this row's values are in `result`, since it judges them together.
        // What it returns blocks the settings just as a mistyped number does.
        for (const QString &contradiction : result.contradictions(m_channels[row]))
            problems << tr("Not accepted: %1").arg(contradiction);
    }
    result.notANumberRows = m_notANumberRows->value();
    result.staleRun = m_staleRun->isChecked();
    result.sound = m_sound->isChecked();
    // Set even when there are no problems, which removes the messages of an earlier attempt.
    m_problem->setText(problems.join('\n'));
    if (!problems.isEmpty())
        return std::nullopt;
    return result;
}

// Closes the dialog only when every cell could be read; otherwise it stays open with the mistakes
// listed by typed() and the entries as they were.
void LimitsDialog::accept()
{
    if (const auto settings = typed()) {
        m_settings = *settings;
        QDialog::accept();
    }
}

void LimitsDialog::load()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load alarm limits"), QString(),
                                                      tr("Limits files (*.ini);;All files (*)"));
    // An empty path means that the file dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    // The result is tested before anything is changed, so a file that cannot be loaded leaves both
    // m_settings and the table as they were.
    const auto loaded = AlarmSettings::loadFile(path, &error);
    if (!loaded) {
        QMessageBox::warning(this, tr("Limits not loaded"),
                             tr("%1. Correct the file and load it again; the limits shown "
                                "are unchanged.")
                                 .arg(error));
        return;
    }
    m_settings = *loaded; // with the limits of channels this run does not use
    showSettings(*loaded);
    // This also removes mistakes listed for the cells that were just replaced.
    m_problem->setText(AlarmSettings::unusedText(loaded->unusedWithLimits(m_channels)));
}

void LimitsDialog::save()
{
    // Checked before a file name is asked for, so mistakes show at once and no file is written
    // with them. What is saved is the table as it stands; m_settings is not changed, and the
    // dialog stays open.
    const auto settings = typed();
    if (!settings)
        return;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save alarm limits"), QStringLiteral("limits.ini"), tr("Limits files (*.ini)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!settings->saveFile(path, &error))
        QMessageBox::warning(this, tr("Limits not saved"),
                             tr("%1. Choose another folder or file name.").arg(error));
}

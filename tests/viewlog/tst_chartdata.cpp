// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// What the chart draws of a run: its series, its axes, rows sharing a minute, and the blocks a wide
// run is drawn from.

#include "ViewLogFiles.h"
#include "format/RowStamp.h"
#include "viewlog/ChartData.h"
#include "viewlog/LogLines.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RangeUnits.h"
#include "viewlog/RunParser.h"

#include <QTest>

#include <cmath>

class TestChartData : public QObject, ViewLogFiles {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void chartSeries();
    void axesOfOneUnit_data();
    void axesOfOneUnit();
    void axesOfAFollowedRun();
    void rowsSharingAMinuteAreSpread();
    void decimationKeepsExtremesAndGaps();
    void decimationByBlocksIsExact_data();
    void decimationByBlocksIsExact();
};

void TestChartData::axesOfOneUnit_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QList<double>>("levels"); // Vin 0 to Vin 2, all Type K
    QTest::addColumn<QString>("axes");         // the axis of each channel, and whose it is

    using Choice = ChartData::AxisChoice;
    QTest::newRow("one unit, one axis")
        << int(Choice::PerUnit) << QList<double>{850, 90, 25} << "0 0 0 / -1";
    QTest::newRow("the load apart from the door and the room")
        << int(Choice::Chosen) << QList<double>{850, 90, 60} << "0 1 1 / 0 -1";
    QTest::newRow("two zones of a furnace together")
        << int(Choice::Chosen) << QList<double>{850, 835, 842} << "0 0 0 / -1";
    QTest::newRow("one axis per channel")
        << int(Choice::PerChannel) << QList<double>{850, 835, 842} << "0 1 2 / 0 1 2";
}

// The chart chooses an axis of its own for a channel far from the others of its unit, by
// where its readings mostly lie: the load's heating up from the room's 20 °C does not count.
void TestChartData::axesOfOneUnit()
{
    QFETCH(int, choice);
    QFETCH(QList<double>, levels);
    QFETCH(QString, axes);
    QByteArray file = "Start,furnace\r\n" + kHeader
                      + ",,Type K,Type K,Type K,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    for (int m = 0; m < 600; ++m) {
        QByteArray row = QStringLiteral("12/18/2026,%1:%2")
                             .arg(m / 60, 2, 10, QLatin1Char('0'))
                             .arg(m % 60, 2, 10, QLatin1Char('0'))
                             .toLatin1();
        for (int c = 0; c < 3; ++c) {
            const double heated = m < 30 ? 20 + (levels[c] - 20) * m / 30 : levels[c];
            row += ',' + QByteArray::number(heated + (m % 7) * 0.5, 'f', 1);
        }
        file += row + ",,,,,\r\n";
    }
    const QString path = write(file);
    ChartData chart = ChartData::forRun(
        RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr));
    chart.setAxisChoice(ChartData::AxisChoice(choice));
    QStringList got;
    for (const ChartSeries &s : chart.series)
        got << QString::number(s.axis);
    got << "/";
    for (int channel : chart.axisChannels)
        got << QString::number(channel);
    QCOMPARE(got.join(' '), axes);
}

// A followed run chooses its axes as the same rows read at once would, row by row: as the
// door's channel lies apart from the load's or close to it, through gaps, and with rows
// sharing a minute across the blocks the chart keeps.
void TestChartData::axesOfAFollowedRun()
{
    const QByteArray header = "Start,furnace\r\n" + kHeader
                              + ",,Type K,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,"
                                "Not Used\r\n";
    QByteArrayList rows;
    for (int i = 0; i < 1500; ++i) {
        const int m = i / 3;
        const double load = 850 + (i % 5);
        // By the load in a few blocks out of order, about one in ten, so that the door's
        // band hangs on which of its blocks' extremes are the 90th percentile.
        const double door = (i / 64) * 7 % 11 == 3 ? 840 + (i % 3) : 60 + (i % 3);
        rows << QStringLiteral("12/18/2026,%1:%2,%3,%4,,,,,,")
                    .arg(m / 60, 2, 10, QLatin1Char('0'))
                    .arg(m % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 97 == 5 ? QStringLiteral("xx") : QString::number(load, 'f', 1))
                    .arg(door, 0, 'f', 1)
                    .toLatin1();
    }
    const QString path = write(header + rows.first() + "\r\n");
    RunParser follow(LogScanner::scanFile(path).runs.value(0));
    follow.feedLine("Start,furnace", 13);
    ChartData followed = ChartData::forRun(RunData{follow.data().summary, {}});
    followed.setAxisChoice(ChartData::AxisChoice::Chosen);
    QStringList seen; // the axes, each time they changed
    for (const QByteArray &line : rows) {
        const qsizetype before = follow.data().rows.size();
        follow.feedLine(line.constData(), line.size());
        followed.appendRows(follow.data(), before);
        ChartData atOnce = ChartData::forRun(follow.data());
        atOnce.setAxisChoice(ChartData::AxisChoice::Chosen);
        const auto axes = [](const ChartData &chart) {
            QStringList out;
            for (const ChartSeries &s : chart.series)
                out << QString::number(s.axis);
            return out.join(' ');
        };
        QCOMPARE(axes(followed), axes(atOnce));
        QCOMPARE(followed.axisChannels, atOnce.axisChannels);
        if (seen.isEmpty() || seen.last() != axes(followed))
            seen << axes(followed);
    }
    // Apart from the first row on, and together while the door's readings by the load's are
    // more than a tenth of them.
    QCOMPARE(seen.value(0), QString("0 1"));
    QVERIFY(seen.contains("0 0"));
}

void TestChartData::chartSeries()
{
    const QByteArray file = "Start,mixed\r\n" + kHeader
                            + ",,Type K,+/- 1V,Not Used,Type J,0-10 bar,Not Used,Not Used,"
                              "Not Used\r\n"
                              "12/18/2026,09:05,+0025.1,+0.5000,,+0030.0,+003.0,,,\r\n"
                              "12/18/2026,09:06,,-0.2500,,xx,+004.0,,,\r\n"
                              "12/18/2026,09:07,+0026.0,+0.1000,,+0031.0,+005.0,,,\r\n";
    const QString path = write(file);
    const RunData run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
    const ChartData chart = ChartData::forRun(run);
    QCOMPARE(chart.axisUnits, (QStringList{"°C", "V", ""}));
    QCOMPARE(chart.series.size(), 4);
    QCOMPARE(chart.series[0].name, QString("Vin 0 (Type K)"));
    QCOMPARE(chart.series[2].name, QString("Vin 3 (Type J)"));
    QCOMPARE(chart.series[0].axis, 0);
    QCOMPARE(chart.series[1].axis, 1);
    QCOMPARE(chart.series[2].axis, 0);
    QCOMPARE(chart.series[3].axis, 2);
    QCOMPARE(chart.series[0].y[0], 25.1f);
    QVERIFY(std::isnan(chart.series[0].y[1])); // empty: a gap, not a zero
    QVERIFY(std::isnan(chart.series[2].y[1])); // garbled: a gap
    QCOMPARE(chart.series[1].y[1], -0.25f);
    QCOMPARE(chart.x[1] - chart.x[0], 60000.0);
    QVERIFY(!chart.minutesShared);
    // The gap splits the line in two.
    QCOMPARE(decimate(chart.x, chart.series[0].y, chart.x[0], chart.x[2], 500).size(), 2);
    QCOMPARE(unitForRange("+/- 15mV"), QString("mV"));
    QCOMPARE(unitForRange("+/- 20mA"), QString("mA"));
    QCOMPARE(unitForRange("type k"), QString());
}

void TestChartData::rowsSharingAMinuteAreSpread()
{
    QByteArray rows;
    for (int i = 0; i < 6; ++i)
        rows += "12/18/2026,09:05,+0025.0,,,,,,,\r\n";
    rows += "12/18/2026,09:06,+0025.0,,,,,,,\r\n";
    const QString path = write(block("a", rows, false));
    RunData run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
    ChartData chart = ChartData::forRun(run);
    QVERIFY(chart.minutesShared);
    QCOMPARE(chart.x.size(), 7);
    QCOMPARE(chart.x[1] - chart.x[0], 10000.0);
    QCOMPARE(chart.x[6] - chart.x[0], 60000.0);

    // A followed row joining the last minute re-spaces that minute only.
    const QByteArray more = "12/18/2026,09:06,+0026.0,,,,,,,";
    RunParser follow(run.summary);
    QByteArray all = "Start,a\r\n" + rows + more + "\r\n";
    LogLines::forEachLine(all, [&](const char *l, qsizetype n) { follow.feedLine(l, n); });
    chart.appendRows(follow.data(), run.rows.size());
    QCOMPARE(chart.x.size(), 8);
    QCOMPARE(chart.x[7] - chart.x[6], 30000.0);
    QCOMPARE(chart.series[0].y[7], 26.0f);
    QCOMPARE(chart.x, ChartData::forRun(follow.data()).x);
}

void TestChartData::decimationKeepsExtremesAndGaps()
{
    QVector<double> x;
    QVector<float> y;
    for (int i = 0; i < 10000; ++i) {
        x << i;
        y << float(std::sin(i / 100.0));
    }
    y[5000] = 7.0f; // a spike one row wide
    y[5001] = -7.0f;
    y[8000] = std::nanf("");
    const QVector<Polyline> lines = decimate(x, y, 0, 9999, 100);
    QCOMPARE(lines.size(), 2);
    qsizetype points = 0;
    double top = -100, bottom = 100;
    for (const Polyline &line : lines)
        for (const QPointF &p : line) {
            ++points;
            top = std::max(top, p.y());
            bottom = std::min(bottom, p.y());
        }
    QVERIFY2(points <= 2 * 102 + 2, qPrintable(QString::number(points)));
    QCOMPARE(top, 7.0);
    QCOMPARE(bottom, -7.0);
    QVERIFY(lines[0].last().x() < 8000 && lines[1].first().x() > 8000);
}

void TestChartData::decimationByBlocksIsExact_data()
{
    QTest::addColumn<double>("from"); // of the run's span
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("columns");
    QTest::newRow("whole run, many rows a column") << 0.0 << 1.0 << 300;
    QTest::newRow("a block's rows across two columns") << 0.0 << 1.0 << 1500;
    QTest::newRow("zoomed in, few rows a column") << 0.40 << 0.42 << 300;
    QTest::newRow("edges inside blocks") << 0.1234 << 0.8766 << 97;
}

void TestChartData::decimationByBlocksIsExact()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, columns);
    // Six rows a minute with a spike, a gap and a wave; the blocks must give the lines that
    // looking at every row gives.
    RunData run;
    run.summary.ranges = QStringList{"Type K"};
    for (int c = 1; c < kChannelCount; ++c)
        run.summary.ranges << "Not Used";
    const QDateTime start(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 20000; ++i) {
        RunRow row;
        row.stamp = RowStamp::at(start.addSecs(60 * (i / 6))).text();
        row.minuteMsecs = start.addSecs(60 * (i / 6)).toMSecsSinceEpoch();
        const double v = i == 7777 ? 900.0 : 100 * std::sin(i / 50.0);
        row.readings[0] = (i >= 12000 && i < 12010) ? QByteArray() : QByteArray::number(v, 'f', 1);
        run.rows.append(row);
    }
    const ChartData chart = ChartData::forRun(run);
    const double span = chart.x.last() - chart.x.first();
    const double x0 = chart.x.first() + from * span, x1 = chart.x.first() + to * span;
    const ChartSeries &s = chart.series[0];
    QCOMPARE(decimate(chart.x, s.y, x0, x1, columns, {}, s.blocks),
             decimate(chart.x, s.y, x0, x1, columns));
}

QTEST_GUILESS_MAIN(TestChartData)
#include "tst_chartdata.moc"

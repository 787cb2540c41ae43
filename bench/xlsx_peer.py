#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

"""The benchmark's peer for tc8018-view --xlsx: the same cells as the floor program
(a title, the headings, a date cell and a number cell per reading with the decimals it was
written with), written by Python's xlsxwriter in its constant-memory mode.

    xlsx_peer.py RUN LOGFILE OUT.xlsx
"""
import datetime
import sys

import xlsxwriter

CHANNELS = 8
ROWS_PER_SHEET = 1048574


def main(wanted, log, out):
    book = xlsxwriter.Workbook(out, {"constant_memory": True, "use_zip64": True})
    date = book.add_format({"num_format": "yyyy-mm-dd hh:mm"})
    bold = book.add_format({"bold": True})
    numbers = {}
    run, in_run, used, sheet, row, title = 0, False, [], None, 0, ""
    with open(log, "rb") as lines:
        for raw in lines:
            line = raw.rstrip(b"\r\n").decode("latin-1")
            if line.startswith("Start,"):
                run += 1
                in_run = run == wanted
                title = "Run %d: %s" % (run, line[6:])
                continue
            if not in_run or line.startswith("Date,"):
                continue
            if line.startswith("Stop,"):
                break
            fields = line.split(",", CHANNELS + 1)
            if line.startswith(",,") and len(fields) == CHANNELS + 2 and not used:
                used = [c for c in range(CHANNELS) if fields[c + 2] != "Not Used"]
                continue
            if sheet is None or row == ROWS_PER_SHEET:
                sheet = book.add_worksheet()
                sheet.write_string(0, 0, title, bold)
                sheet.write_string(1, 0, "Time", bold)
                for k, c in enumerate(used):
                    sheet.write_string(1, k + 1, "Vin %d" % c, bold)
                sheet.freeze_panes(2, 1)
                row = 0
            r = 2 + row
            row += 1
            try:
                month, day, year = (int(x) for x in fields[0].split("/"))
                hour, minute = (int(x) for x in fields[1].split(":"))
                sheet.write_datetime(r, 0, datetime.datetime(year, month, day, hour, minute), date)
            except (ValueError, IndexError):
                pass
            for k, c in enumerate(used):
                text = fields[c + 2] if c + 2 < len(fields) else ""
                if not text:
                    continue
                try:
                    value = float(text)
                except ValueError:
                    sheet.write_string(r, k + 1, text)
                    continue
                mark = text.find(".")
                decimals = min(6, len(text) - mark - 1) if mark >= 0 else 0
                if decimals not in numbers:
                    numbers[decimals] = book.add_format(
                        {"num_format": "0." + "0" * decimals if decimals else "0"})
                sheet.write_number(r, k + 1, value, numbers[decimals])
    book.close()
    return 0 if run >= wanted else 1


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(int(sys.argv[1]), sys.argv[2], sys.argv[3]))

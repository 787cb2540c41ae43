/* SPDX-License-Identifier: GPL-3.0-or-later
 * Copyright (C) 2026 The tc8018 developers
 *
 * tc8018-xlsxfloor: the least a program must do to write a run of a log file as the
 * viewer's workbook: the same cells (a title, the headings, a date cell and a number cell
 * per reading with the decimals it was written with) through libxlsxwriter in constant
 * memory, with nothing else: no checks of the file's grammar, no alarms, no About sheet.
 * The benchmark's floor for tc8018-view --xlsx.
 *   tc8018-xlsxfloor RUN LOGFILE OUT.xlsx
 */
#include <xlsxwriter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHANNELS 8
#define ROWS_PER_SHEET 1048574

/* Days from 1899-12-30 to the date, the workbook's serial day. */
static double serialDay(int year, int month, int day)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long days = (year - 1900) * 365L + (year - 1901) / 4 - (year - 1901) / 100 + (year - 1601) / 400
                + before[month - 1] + day;
    if (month > 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)))
        ++days;
    return (double)(days + 1);
}

/* Splits a line (its line end removed) at commas into at most `most` fields. */
static int split(char *line, char **fields, int most)
{
    int n = 0;
    fields[n++] = line;
    for (char *p = line; *p && n < most; ++p)
        if (*p == ',') {
            *p = '\0';
            fields[n++] = p + 1;
        }
    return n;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s RUN LOGFILE OUT.xlsx\n", argv[0]);
        return 2;
    }
    const int wanted = atoi(argv[1]);
    FILE *in = fopen(argv[2], "rb");
    if (!in) {
        perror(argv[2]);
        return 1;
    }
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .use_zip64 = LXW_TRUE};
    lxw_workbook *book = workbook_new_opt(argv[3], &options);
    if (!book)
        return 1;
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd hh:mm");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *numbers[7] = {0};
    static const char *patterns[7] = {"0", "0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000"};

    char line[4096];
    char *fields[CHANNELS + 2];
    int run = 0, inRun = 0, used[CHANNELS], usedCount = 0;
    lxw_worksheet *sheet = NULL;
    long row = 0;
    char title[600];
    while (fgets(line, sizeof line, in)) {
        size_t length = strcspn(line, "\r\n");
        line[length] = '\0';
        if (strncmp(line, "Start,", 6) == 0) {
            ++run;
            inRun = run == wanted;
            snprintf(title, sizeof title, "Run %d: %.500s", run, line + 6);
            continue;
        }
        if (!inRun)
            continue;
        if (strncmp(line, "Stop,", 5) == 0)
            break;
        if (strncmp(line, "Date,", 5) == 0)
            continue;
        const int n = split(line, fields, CHANNELS + 2);
        if (line[0] == '\0' && n == CHANNELS + 2 && usedCount == 0) { /* the range line */
            for (int c = 0; c < CHANNELS; ++c)
                if (strcmp(fields[c + 2], "Not Used") != 0)
                    used[usedCount++] = c;
            continue;
        }
        if (!sheet || row == ROWS_PER_SHEET) {
            sheet = workbook_add_worksheet(book, NULL);
            worksheet_write_string(sheet, 0, 0, title, bold);
            worksheet_write_string(sheet, 1, 0, "Time", bold);
            for (int k = 0; k < usedCount; ++k) {
                char heading[16];
                snprintf(heading, sizeof heading, "Vin %d", used[k]);
                worksheet_write_string(sheet, 1, (lxw_col_t)(k + 1), heading, bold);
            }
            worksheet_freeze_panes(sheet, 2, 1);
            row = 0;
        }
        const lxw_row_t r = (lxw_row_t)(2 + row++);
        int month, day, year, hour, minute;
        if (n >= 2 && sscanf(fields[0], "%2d/%2d/%4d", &month, &day, &year) == 3
            && sscanf(fields[1], "%2d:%2d", &hour, &minute) == 2)
            worksheet_write_number(sheet, r, 0,
                                   serialDay(year, month, day) + (hour * 60 + minute) / 1440.0,
                                   date);
        for (int k = 0; k < usedCount; ++k) {
            const char *text = used[k] + 2 < n ? fields[used[k] + 2] : "";
            if (!*text)
                continue;
            char *end = NULL;
            const double value = strtod(text, &end);
            if (end == text || *end) {
                worksheet_write_string(sheet, r, (lxw_col_t)(k + 1), text, NULL);
                continue;
            }
            const char *mark = strchr(text, '.');
            int decimals = mark ? (int)strlen(mark + 1) : 0;
            if (decimals > 6)
                decimals = 6;
            if (!numbers[decimals]) {
                numbers[decimals] = workbook_add_format(book);
                format_set_num_format(numbers[decimals], patterns[decimals]);
            }
            worksheet_write_number(sheet, r, (lxw_col_t)(k + 1), value, numbers[decimals]);
        }
    }
    fclose(in);
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        fprintf(stderr, "%s\n", lxw_strerror(error));
        return 1;
    }
    return run >= wanted ? 0 : 1;
}

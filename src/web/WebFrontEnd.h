// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "web/HttpServer.h"
#include "web/Logins.h"
#include "web/ServedLog.h"
#include "web/WebSettings.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// tc8018-web's pages over the files it serves: the overview, a run's page with its chart,
// alarms and downloads, the login, the acknowledgements, the events that keep a page
// up to date, and the metrics for a monitoring system to scrape.
class WebFrontEnd : public QObject {
    Q_OBJECT
public:
    explicit WebFrontEnd(WebSettings settings, QObject *parent = nullptr);
    ~WebFrontEnd() override;

    // Reads the files and the users and starts listening; false with the reason.
    bool start(QString *error);
    quint16 port() const { return m_server.port(); }
    HttpServer &server() { return m_server; }
    ServedLog *log(const QString &name);
    Logins &logins() { return m_logins; }

    // Answers one request; the server calls it for every one.
    HttpResponse handle(const HttpRequest &request);
    // The text a /metrics scrape gets.
    QByteArray metrics();

    // "&lt;b&gt;", direction controls isolated as the viewer isolates them.
    static QString html(const QString &text);
    static constexpr int kChartHeight = 480;

private:
    struct Viewer {
        const Logins::Session *session = nullptr;
        QByteArray token;
    };
    HttpResponse route(const HttpRequest &request, const Viewer &viewer);
    HttpResponse overview(const Viewer &viewer, bool cardsOnly);
    HttpResponse runPage(ServedLog &log, const HttpRequest &request, const Viewer &viewer);
    QString alarmTable(ServedLog &log, ServedLog::Run &run, const Viewer &viewer);
    HttpResponse chartPicture(ServedLog &log, const HttpRequest &request);
    // A chart drawn for the pages: its PNG, and a mark that differs between pictures that
    // differ, for a page to tell whether it has the picture already.
    struct Drawn {
        QByteArray key; // what it shows: the view, the rows, the alarms
        QByteArray png;
        QByteArray mark;
    };
    std::optional<Drawn> drawn(ServedLog &log, ServedLog::Run &run, double x0, double x1,
                               const QSize &size, QString *error);
    HttpResponse geometry(ServedLog &log, const HttpRequest &request);
    HttpResponse readoutAt(ServedLog &log, const HttpRequest &request);
    HttpResponse download(ServedLog &log, int run, const QByteArray &kind);
    HttpResponse loginPage(const HttpRequest &request, const QString &problem, const QString &back,
                           int status = 200);
    HttpResponse logIn(const HttpRequest &request);
    HttpResponse acknowledge(ServedLog &log, const HttpRequest &request, const Viewer &viewer);
    QString page(const QString &title, const QString &body, const Viewer &viewer,
                 const QString &attributes = QString());
    QString card(ServedLog &log);
    // A workbook download, made off the loop's thread from copies of what it needs.
    struct Workbook {
        RunData run;
        AlarmSettings limits;
        QString file;
        QString name;
        std::atomic<bool> done{false};
    };
    void makeWorkbook(quint64 stream, std::shared_ptr<Workbook> job);
    void sendEvent(const QString &file, int run, const QByteArray &event, const QByteArray &data);

    WebSettings m_settings;
    HttpServer m_server;
    Logins m_logins;
    std::vector<std::unique_ptr<ServedLog>> m_logs;
    struct Follower {
        QString file; // empty: the overview
        int run = 0;
    };
    std::map<quint64, Follower> m_followers;
    QTimer m_keepAlive;
    // The charts drawn last, newest first.
    QList<Drawn> m_charts;
    // The last picture of each run and size before its encoding: a new one that shows the
    // same pixels (a year's chart does for hours) takes its PNG instead of compressing.
    struct Picture {
        QByteArray family;
        QImage image;
        QByteArray png;
        QByteArray mark;
    };
    QList<Picture> m_pictures;
    static constexpr int kPicturesKept = 4;
    std::shared_ptr<Workbook> m_nextWorkbook; // answered by download(), for streamOpened()
    std::vector<std::pair<std::thread, std::shared_ptr<Workbook>>> m_workbookThreads;
    static constexpr int kChartsKept = 16;
};

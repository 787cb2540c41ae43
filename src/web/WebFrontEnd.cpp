// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/WebFrontEnd.h"

#include "alarm/AlarmTracker.h"
#include "chart/AlarmOverlay.h"
#include "chart/ChartPainter.h"
#include "chart/ImageExport.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogLines.h"
#include "viewlog/RangeUnits.h"
#include "viewlog/RunListing.h"
#include "workbook/XlsxExport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace {

// Answers the web pages' requests: the overview, a run with its chart and alarms, downloads,
// login, acknowledgements, metrics and event streams. start() reads the users, opens the logs,
// ties their signals to sendEvent() and listens. For each request handle() finds the session,
// route() chooses the answer and takes runs from a ServedLog, and handle() adds the common
// headers. All of this runs on the event loop's thread; only a workbook is built on another, from
// its own copy of the run, and its bytes come back by a queued call. m_nextWorkbook carries that
// job from download() to the moment its stream opens.
constexpr QSize kImageSize(1280, 720); // the size tc8018-view --image draws
// Half of the 30 s that HttpServer::Limits allows an idle connection, which start() leaves as it
// is, so that a stream without news still carries bytes within that time.
constexpr int kKeepAliveMs = 15000;
constexpr qsizetype kCsvBlockRows = 32768;
// The pages' chart, compressed again whenever new rows change a pixel of it: compressed
// lightly, which halves the time a year's chart takes (about 45 ms instead of 100) for a
// picture half as large again.
constexpr int kLiveChartQuality = 80;
const QByteArray kSessionCookie = "tc8018_session";
// The login form's token, also set as a cookie: a form posted from elsewhere lacks one of them.
const QByteArray kLoginCookie = "tc8018_login";

const QList<QPair<QByteArray, QByteArray>> &safetyHeaders()
{
    // The policy allows no inline script or style: a page made here must keep both in the files
    // under /static/, or the browser ignores them. "no-store" makes the browser ask again for each
    // page and picture instead of showing an old one.
    static const QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        // "same-origin": the browser names this origin on the forms it posts here, for the login's
        // check.
        {"Referrer-Policy", "same-origin"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}

HttpResponse plain(int status, const QString &text)
{
    // The text is not escaped here. Its plain type, together with "nosniff" from the safety
    // headers, keeps a "<" in a file's name or a reason from being read as HTML.
    return HttpResponse::text(status, "text/plain; charset=utf-8",
                              (text + QLatin1Char('\n')).toUtf8());
}

HttpResponse json(const QJsonObject &object)
{
    return HttpResponse::text(200, "application/json",
                              QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpResponse redirect(const QByteArray &to)
{
    // After a 303 the browser fetches the new address with GET, so reloading the page that follows
    // a login or an acknowledgement does not send the form again.
    HttpResponse response = HttpResponse::text(303, "text/plain", "See " + to + '\n');
    response.headers.append({"Location", to});
    return response;
}

QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/web/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString metricLabel(const QString &text)
{
    // The backslash must come first, or the ones added for quotes and line ends would be doubled:
    // a"b has to become a\"b, not a\\"b.
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

QString age(qint64 msecs)
{
    // A row time ahead of this computer's clock counts as 0 s. Each unit is used from twice its
    // size on: 119 s stays in seconds, 120 s gives "2 min ago" and 172800 s gives "2 days ago", so
    // "days" is right in the plural.
    const qint64 s = std::max<qint64>(0, msecs / 1000);
    if (s < 120)
        return QStringLiteral("%1 s ago").arg(s);
    if (s < 7200)
        return QStringLiteral("%1 min ago").arg(s / 60);
    if (s < 172800)
        return QStringLiteral("%1 h ago").arg(s / 3600);
    return QStringLiteral("%1 days ago").arg(s / 86400);
}

// The worst of the alarms that are active: critical before warning, the latest first.
const Alarm *worstActive(const QVector<Alarm> &alarms)
{
    const Alarm *worst = nullptr;
    // With the same level and the same start, the alarm later in the list wins. Null means that
    // none is active.
    for (const Alarm &alarm : alarms)
        if (alarm.active()
            && (!worst || alarm.level > worst->level
                || (alarm.level == worst->level && alarm.startMsecs >= worst->startMsecs)))
            worst = &alarm;
    return worst;
}

QString when(qint64 msecs)
{
    return msecs ? QDateTime::fromMSecsSinceEpoch(msecs).toString(
               QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                 : QString();
}

int runNumber(const HttpRequest &request, ServedLog &log)
{
    // Without a usable number the last run is meant, which is 0 for a file without runs. A number
    // out of range is passed on as it is: ServedLog::run() refuses it and 0 alike, with the
    // reason.
    bool ok = false;
    const int n = request.query.value(QStringLiteral("run")).toInt(&ok);
    return ok ? n : int(log.runs().size());
}

// The answer for a run that cannot be shown now: one being read is asked for again in a
// moment.
HttpResponse notKept(ServedLog &log, int number, const QString &why)
{
    // To be called straight after run() gave null, since it is run() that starts the read
    // reading() tells of. A run being read gives 503, so that a script can tell it from a run that
    // is not there.
    if (!log.reading(number))
        return plain(404, why);
    HttpResponse response = plain(503, why + QStringLiteral(": ask again in a second."));
    response.headers.append({"Retry-After", QByteArray("1")});
    return response;
}

} // namespace

WebFrontEnd::WebFrontEnd(WebSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_server.setHandler([this](const HttpRequest &request) { return handle(request); });
    connect(&m_server, &HttpServer::streamOpened, this,
            [this](quint64 stream, const HttpRequest &request) {
                // The server opens the stream while the answer to the same request goes out, so a
                // waiting job means that this stream is the workbook's download. Any other stream
                // is a page that listens for events.
                if (m_nextWorkbook) {
                    makeWorkbook(stream, std::move(m_nextWorkbook));
                    m_nextWorkbook.reset();
                    return;
                }
                // "/file/oven/events" splits into "", "file", "oven" and "events", so part 2 is
                // the name. An empty file stands for the overview and a run of 0 for whichever run
                // has news; sendEvent() relies on both.
                const QString file = request.path == "/events"
                                         ? QString()
                                         : QString::fromUtf8(request.path.split('/').value(2));
                m_followers[stream] = {file, request.query.value(QStringLiteral("run")).toInt()};
                // The first bytes tell the browser the stream stands.
                m_server.send(stream, ": open\nretry: 1000\n\n");
            });
    connect(&m_server, &HttpServer::streamClosed, this,
            [this](quint64 stream) { m_followers.erase(stream); });
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        // A line that begins with a colon is a comment in an event stream: it keeps the connection
        // in use without raising an event in the page.
        for (const auto &follower : m_followers)
            m_server.send(follower.first, ": alive\n\n");
    });
}

WebFrontEnd::~WebFrontEnd()
{
    // The threads hold a pointer to this object, and destroying a std::thread that was not joined
    // ends the program. Closing down therefore waits for workbooks still being made.
    for (auto &[thread, job] : m_workbookThreads)
        thread.join();
}

void WebFrontEnd::makeWorkbook(quint64 stream, std::shared_ptr<Workbook> job)
{
    const QString program =
        QStringLiteral("tc8018-web %1").arg(QCoreApplication::applicationVersion());
    // The threads of the workbooks made before are ended first.
    for (auto it = m_workbookThreads.begin(); it != m_workbookThreads.end();) {
        // Joining a thread that is still at work would stall the event loop and every page with
        // it, so it is left for a later call. `done` is the last thing a thread sets, which keeps
        // the join below short.
        if (!it->second->done) {
            ++it;
            continue;
        }
        it->first.join();
        it = m_workbookThreads.erase(it);
    }
    // The thread reads only the job, which holds copies of the run and the limits and which the
    // lambda keeps alive. It uses `this` just as the target of the queued call, so the logs need
    // no lock.
    std::thread thread([this, stream, job, program] {
        QByteArray bytes;
        QString error;
        QTemporaryDir folder;
        if (!folder.isValid()) {
            error = QStringLiteral("no folder for it could be made in %1: %2")
                        .arg(QDir::tempPath(), folder.errorString());
        } else {
            const QString out = folder.filePath(job->name);
            // The alarms are judged anew from the copied rows and limits instead of being taken
            // from the log. They are passed on only when a limit applies to a channel in use;
            // otherwise the export gets null, not an empty list.
            const QVector<Alarm> alarms = AlarmTracker::judgeRun(job->run, job->limits);
            XlsxExport::Source source;
            source.file = job->file;
            source.fileIdentity = XlsxExport::identityText(job->file);
            source.alarms =
                job->limits.limitsOn(job->run.summary.channelsInUse()) ? &alarms : nullptr;
            source.program = program;
            // The export writes to a file, hence the temporary folder. The workbook is read back
            // whole before the folder is removed at the end of this function.
            const XlsxExport::Result result = XlsxExport::write(out, job->run, source);
            QFile file(out);
            if (!result.ok)
                error = result.error;
            else if (!file.open(QIODevice::ReadOnly))
                error = file.errorString();
            else
                bytes = file.readAll();
        }
        // Queued, so that the streams are touched on the loop's thread only. `true` ends the
        // response after the bytes; on an error breakOff() leaves out that end.
        QMetaObject::invokeMethod(
            this,
            [this, stream, bytes, error, name = job->name, file = job->file] {
                if (error.isEmpty()) {
                    m_server.send(stream, bytes, true);
                    return;
                }
                // Its headers are out already: the download is broken off, which the browser
                // shows as failed, rather than ended as an empty file.
                qWarning("tc8018-web: the workbook %s of %s could not be made for a download: "
                         "%s; the download was broken off, and the browser shows it failed. "
                         "Make room or mend what the reason names, then download it again",
                         qPrintable(name), qPrintable(file), qPrintable(error));
                m_server.breakOff(stream);
            },
            Qt::QueuedConnection);
        job->done = true;
    });
    m_workbookThreads.emplace_back(std::move(thread), job);
}

ServedLog *WebFrontEnd::log(const QString &name)
{
    for (const auto &log : m_logs)
        if (log->file().name == name)
            return log.get();
    return nullptr;
}

bool WebFrontEnd::start(QString *error)
{
    // Without a users file in the settings nothing is read and the server still starts; hasUsers()
    // is then false and the pages offer no login.
    if (!m_settings.users.isEmpty() && !m_logins.readUsers(m_settings.users, error))
        return false;
    for (const WebSettings::File &file : std::as_const(m_settings.files)) {
        auto log = std::make_unique<ServedLog>(file);
        // Opened before its signals are connected, as no page can be listening yet. The handlers
        // keep the name and look the log up again when a signal comes.
        log->open();
        const QString name = file.name;
        connect(log.get(), &ServedLog::rowsAppended, this, [this, name](int run, qsizetype) {
            ServedLog *served = this->log(name);
            const qint64 rows = served->runs().isEmpty() ? 0 : served->runs().value(run - 1).rows;
            // The run's span with the new rows, so that a page can tell whether they move
            // its chart by a pixel before it asks for the chart again, and a mark of its
            // alarm list, so that a page asks for the list only when the rows changed it.
            QString news;
            // Only the last run carries its span and mark; for any other run the event has just
            // the counts. The mark is a hash of the alarm table made for an empty Viewer: without
            // a session the table holds no form token, so the mark is the same for every page.
            ServedLog::Run *last = served->lastRun();
            if (last && last->data.summary.number == run) {
                const auto [x0, x1] = ChartPainter::fullRange(last->chart);
                news = QStringLiteral(",\"x0\":%1,\"x1\":%2,\"alarms\":\"%3\"")
                           .arg(x0, 0, 'f', 0)
                           .arg(x1, 0, 'f', 0)
                           .arg(qHash(alarmTable(*served, *last, Viewer())), 0, 16);
            }
            sendEvent(name, run, "rows",
                      QStringLiteral("{\"run\":%1,\"rows\":%2,\"runs\":%3%4}")
                          .arg(run)
                          .arg(rows)
                          .arg(served->runs().size())
                          .arg(news)
                          .toUtf8());
        });
        connect(log.get(), &ServedLog::alarmsChanged, this, [this, name](int run) {
            sendEvent(name, run, "alarms", QStringLiteral("{\"run\":%1}").arg(run).toUtf8());
        });
        m_logs.push_back(std::move(log));
    }
    HttpServer::Limits limits;
    limits.connections = m_settings.connections;
    limits.requestBytes = m_settings.requestBytes;
    HttpServer::Tls tls;
    if (!m_settings.tlsCertificate.isEmpty()) {
        // Each text gets a zero byte at its end, because libmicrohttpd takes the certificate and
        // the key as zero-terminated strings.
        for (auto [path, into] : {std::pair{m_settings.tlsCertificate, &tls.certificate},
                                  std::pair{m_settings.tlsKey, &tls.key}}) {
            QFile pem(path);
            if (!pem.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1: %2").arg(path, pem.errorString());
                return false;
            }
            *into = pem.readAll() + '\0';
        }
    }
    QString why;
    // Listening comes after the users and the logs are in place, so the first request already
    // finds them. Without a certificate the null pointer makes it plain HTTP.
    if (!m_server.listen(m_settings.address, m_settings.port, limits,
                         m_settings.tlsCertificate.isEmpty() ? nullptr : &tls, &why)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_settings.address.toString())
                     .arg(m_settings.port)
                     .arg(why);
        return false;
    }
    m_keepAlive.start();
    return true;
}

void WebFrontEnd::sendEvent(const QString &file, int run, const QByteArray &event,
                            const QByteArray &data)
{
    // Made once, the same bytes for every page.
    const QByteArray changed = "event: changed\ndata: " + file.toUtf8() + "\n\n";
    const QByteArray news = "event: " + event + "\ndata: " + data + "\n\n";
    // The overview learns only which file changed. A file's page gets news of its own run, but
    // "rows" whatever run it shows, since a new run also lengthens its list. A page on run 3 thus
    // hears of new rows in run 5, yet not of an acknowledgement there. The data must stay on one
    // line: a blank line ends an event.
    for (const auto &[stream, follower] : m_followers)
        if (follower.file.isEmpty())
            m_server.send(stream, changed);
        else if (follower.file == file
                 && (follower.run == 0 || follower.run == run || event == "rows"))
            m_server.send(stream, news);
}

QString WebFrontEnd::html(const QString &text)
{
    // toHtmlEscaped() leaves the apostrophe alone, so it is replaced here and the result also fits
    // an attribute in single quotes. Text must pass through here once only, or its "&" is escaped
    // twice.
    return LogLines::isolated(text).toHtmlEscaped().replace(QLatin1Char('\''),
                                                            QStringLiteral("&#39;"));
}

HttpResponse WebFrontEnd::handle(const HttpRequest &request)
{
    // A job whose stream did not open must not be given to the stream of a later request.
    m_nextWorkbook.reset();
    Viewer viewer;
    viewer.token = request.cookie(kSessionCookie);
    // Looked up once for the whole request; null when the cookie is missing, unknown or expired.
    // The pointer leads into the session table, so the Viewer must not outlive this request.
    viewer.session = m_logins.session(viewer.token);
    HttpResponse response = route(request, viewer);
    // Added here and not in the single pages, so that errors, redirects, downloads and streams
    // carry them too.
    for (const auto &header : safetyHeaders())
        response.headers.append(header);
    return response;
}

HttpResponse WebFrontEnd::route(const HttpRequest &request, const Viewer &viewer)
{
    // The order of the tests is the access rule: what stands above the viewingNeedsLogin test is
    // answered without a session, such as the login page and the style sheet it needs. A page that
    // is to need a login belongs below that test.
    const QByteArray &path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (!get && !post)
        return plain(405, QStringLiteral("This server answers GET and POST only."));
    if (get && path.startsWith("/static/")) {
        // 8 is the length of "/static/". The name must be one of the two below to get a type, so
        // the request cannot choose another resource.
        const QByteArray name = path.mid(8);
        const QByteArray type = name == "style.css" ? "text/css; charset=utf-8"
                                : name == "web.js"  ? "text/javascript; charset=utf-8"
                                                    : QByteArray();
        if (type.isEmpty())
            return plain(404, QStringLiteral("No such file."));
        return HttpResponse::text(200, type, resource(QString::fromLatin1(name)));
    }
    if (path == "/login")
        return post ? logIn(request)
                    : loginPage(request, QString(), request.query.value(QStringLiteral("back")));
    if (path == "/logout" && post) {
        // Logging out takes a POST with the session's own token, so a plain link cannot do it. The
        // session is tested first because the comparison reads its csrf.
        if (!viewer.session || request.body.isEmpty()
            || QUrlQuery(QString::fromUtf8(request.body))
                       .queryItemValue(QStringLiteral("csrf"))
                       .toUtf8()
                   != viewer.session->csrf)
            return plain(403,
                         QStringLiteral("The form's token is missing or old: reload the page."));
        // Removes the session that viewer.session points to: nothing may use that pointer after
        // this line.
        m_logins.logOut(viewer.token);
        return redirect("/");
    }
    if (path == "/metrics" && get)
        return HttpResponse::text(200, "text/plain; version=0.0.4; charset=utf-8", metrics());
    // A GET is sent to the login with its path to come back to, so "/file/oven" becomes
    // "/login?back=%2Ffile%2Foven"; the query is not carried along. A POST is refused instead, as
    // a redirect would lose the form it sent.
    if (m_settings.viewingNeedsLogin && !viewer.session)
        return get ? redirect("/login?back=" + QUrl::toPercentEncoding(QString::fromUtf8(path)))
                   : plain(403, QStringLiteral("Log in first."));
    if (path == "/" && get)
        return overview(viewer, request.query.contains(QStringLiteral("cards")));
    if (path == "/events" && get) {
        // The body stays empty: `stream` makes the server open a numbered stream, and the
        // streamOpened() handler enters the page among the followers by its path.
        HttpResponse stream = HttpResponse::text(200, "text/event-stream", {});
        stream.stream = true;
        return stream;
    }
    // /file/NAME[/what]: only the configured names, never a path.
    const QList<QByteArray> parts = path.split('/');
    // The leading "/" gives an empty first part, so "/file/oven" has three parts and
    // "/file/oven/run/3.csv" has five.
    if (parts.size() < 3 || parts.size() > 5 || parts[1] != "file")
        return plain(404, QStringLiteral("No such page."));
    ServedLog *log = this->log(QString::fromUtf8(parts[2]));
    if (!log)
        return plain(404, QStringLiteral("No such file is served here."));
    const QByteArray what = parts.value(3);
    // Every POST ends here. An acknowledgement asked for with GET finds no page below and gets
    // 404, so following a link changes nothing.
    if (post)
        return what == "acknowledge" ? acknowledge(*log, request, viewer)
                                     : plain(405, QStringLiteral("Nothing to send here."));
    if (what.isEmpty())
        return runPage(*log, request, viewer);
    if (what == "chart.png")
        return chartPicture(*log, request);
    if (what == "geometry")
        return geometry(*log, request);
    if (what == "at")
        return readoutAt(*log, request);
    if (what == "events") {
        HttpResponse stream = HttpResponse::text(200, "text/event-stream", {});
        stream.stream = true;
        return stream;
    }
    if (what == "alarms") {
        const int number = runNumber(request, *log);
        QString why;
        ServedLog::Run *run = log->run(number, &why);
        if (!run)
            return notKept(*log, number, why);
        // The table alone, without page() around it, made for this viewer: with a session it holds
        // the forms and their token.
        return HttpResponse::text(200, "text/html; charset=utf-8",
                                  alarmTable(*log, *run, viewer).toUtf8());
    }
    if (what == "run" && parts.size() == 5) {
        // N.csv, N-spreadsheet.csv, N.xlsx, N.png, N.svg
        const QByteArray file = parts[4];
        // "12-spreadsheet.csv" is cut at its last dot into the stem "12-spreadsheet" and the kind
        // "csv". "-spreadsheet" has 12 characters, so chop(12) leaves "12" as the run, and the
        // kind becomes "spreadsheet.csv".
        const qsizetype dot = file.lastIndexOf('.');
        QByteArray stem = file.left(dot);
        QByteArray kind = file.mid(dot + 1);
        if (stem.endsWith("-spreadsheet") && kind == "csv") {
            stem.chop(12);
            kind = "spreadsheet.csv";
        }
        bool ok = false;
        const int number = stem.toInt(&ok);
        // The dot is tested as well because a name without one, such as "12", leaves the whole
        // name as the stem and would pass as a number.
        if (!ok || dot < 0)
            return plain(404, QStringLiteral("No such download."));
        return download(*log, number, kind);
    }
    return plain(404, QStringLiteral("No such page."));
}

// Title, body and attributes go in as they are, so callers must have escaped them with html(), and
// the attributes must begin with a space. The four texts are filled in by one call of arg(): a
// "%1" that occurs in a test's name is then left alone, where chained calls would replace it.
QString WebFrontEnd::page(const QString &title, const QString &body, const Viewer &viewer,
                          const QString &attributes)
{
    QString account;
    if (viewer.session)
        account = QStringLiteral("<form method=\"post\" action=\"/logout\" class=\"account\">"
                                 "<span>%1</span><input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                                 "<button>Log out</button></form>")
                      .arg(html(viewer.session->user), QString::fromLatin1(viewer.session->csrf));
    else if (m_logins.hasUsers())
        account = QStringLiteral("<a class=\"account\" href=\"/login\">Log in</a>");
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\">"
                          "<script src=\"/static/web.js\" defer></script></head>"
                          "<body%2><header><a class=\"home\" href=\"/\">tc8018</a>%3</header>"
                          "<main>%4</main></body></html>\n")
        .arg(title, attributes, account, body);
}

QString WebFrontEnd::card(ServedLog &log)
{
    const QString name = html(log.file().name);
    QString body =
        QStringLiteral("<section class=\"card\"><h2><a href=\"/file/%1\">%1</a></h2>").arg(name);
    ServedLog::Run *run = log.lastRun();
    if (!log.problem().isEmpty())
        body += QStringLiteral("<p class=\"problem\">%1</p>").arg(html(log.problem()));
    // Reached without any run and also when the last run could not be read; the problem added
    // above then says why.
    if (!run) {
        body += QStringLiteral("<p>No run yet.</p></section>");
        return body;
    }
    const RunData &data = run->data;
    body += QStringLiteral("<p class=\"test\">Run %1: <span class=\"name\">%2</span></p>")
                .arg(data.summary.number)
                .arg(html(data.summary.testName));
    if (data.rows.isEmpty()) {
        body += QStringLiteral("<p>No row yet.</p>");
    } else {
        // The age is counted from the last row's own time, not from when it reached the file.
        // "stale" and "stopped" cannot both apply, since stale() is true only for a run that is
        // still followed.
        const qsizetype last = data.rows.size() - 1;
        body +=
            QStringLiteral("<p class=\"last\">Last row %1 (%2)%3</p>")
                .arg(html(RunListing::when(data.rows.stamp(last))),
                     age(QDateTime::currentMSecsSinceEpoch() - data.rows.minuteMsecs(last)),
                     log.stale()      ? QStringLiteral(" <strong class=\"stale\">stale</strong>")
                     : run->following ? QString()
                                      : QStringLiteral(" <span class=\"stopped\">stopped</span>"));
        body += QStringLiteral("<table class=\"readings\">");
        for (const ChartSeries &s : run->chart.series) {
            const QString value = run->chart.valueText(s, last);
            body += QStringLiteral("<tr><th>Vin %1</th><td>%2</td><td class=\"unit\">%3</td></tr>")
                        .arg(s.channel)
                        .arg(value.isEmpty() ? QStringLiteral("-") : html(value), html(s.unit));
        }
        body += QStringLiteral("</table>");
    }
    // An alarm may still count as active when its run has stopped, so the card names one only
    // while the run is followed. The alarm table and the metrics keep to the same rule.
    if (const Alarm *worst = worstActive(run->alarms.alarms()); worst && run->following)
        body += QStringLiteral("<p class=\"alarm %1\">%2 %3</p>")
                    .arg(worst->levelText(), html(worst->channelText()), html(worst->what()));
    else
        body += QStringLiteral("<p class=\"alarm none\">No active alarm</p>");
    return body + QStringLiteral("</section>");
}

HttpResponse WebFrontEnd::overview(const Viewer &viewer, bool cardsOnly)
{
    QString cards;
    for (const auto &log : m_logs)
        cards += card(*log);
    // The cards alone, to be put into the element with the id "cards" of the whole page below.
    // route() asks for them when the query has "cards", whatever its value.
    if (cardsOnly)
        return HttpResponse::text(200, "text/html; charset=utf-8", cards.toUtf8());
    return HttpResponse::text(
        200, "text/html; charset=utf-8",
        page(QStringLiteral("tc8018"),
             QStringLiteral("<h1>Data files</h1><div id=\"cards\" class=\"cards\">%1</div>")
                 .arg(cards),
             viewer, QStringLiteral(" data-page=\"overview\""))
            .toUtf8());
}

QString WebFrontEnd::alarmTable(ServedLog &log, ServedLog::Run &run, const Viewer &viewer)
{
    const QVector<Alarm> &alarms = run.alarms.alarms();
    if (alarms.isEmpty())
        return QStringLiteral("<p>No alarms in this run.</p>");
    QString rows;
    // From the end of the list to its start, so the alarm added last is at the top.
    for (qsizetype i = alarms.size() - 1; i >= 0; --i) {
        const Alarm &a = alarms[i];
        const bool active = a.active() && run.following;
        QString ack;
        // The cell shows who acknowledged, or the form when somebody is logged in, or a link to
        // the login. It stays empty when there are no users, as nobody could follow that link. The
        // form sends the alarm's key(), by which ServedLog::acknowledge() finds it again, and the
        // token that acknowledge() compares.
        if (a.acknowledged())
            ack = QStringLiteral("%1 by %2").arg(html(when(a.ackMsecs)), html(a.ackUser));
        else if (viewer.session)
            ack = QStringLiteral("<form method=\"post\" action=\"/file/%1/acknowledge\">"
                                 "<input type=\"hidden\" name=\"run\" value=\"%2\">"
                                 "<input type=\"hidden\" name=\"alarm\" value=\"%3\">"
                                 "<input type=\"hidden\" name=\"csrf\" value=\"%4\">"
                                 "<button>Acknowledge</button></form>")
                      .arg(html(log.file().name))
                      .arg(run.data.summary.number)
                      .arg(html(a.key()), QString::fromLatin1(viewer.session->csrf));
        else if (m_logins.hasUsers())
            ack = QStringLiteral("<a href=\"/login\">Log in to acknowledge</a>");
        rows += QStringLiteral("<tr class=\"%1 %2\"><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                               "<td>%7</td><td>%8</td><td>%9</td></tr>")
                    .arg(a.levelText(), active ? QStringLiteral("active") : QStringLiteral("past"),
                         html(a.channelText()), html(a.what()), html(when(a.startMsecs)),
                         a.ongoing() ? QString() : html(when(a.endMsecs)),
                         active ? QStringLiteral("active") : QStringLiteral("ended"),
                         a.latch ? QStringLiteral("latched") : QString(), ack);
    }
    return QStringLiteral("<table class=\"alarms\"><thead><tr><th>Channel</th><th>Alarm</th>"
                          "<th>Started</th><th>Ended</th><th>State</th><th>Latch</th>"
                          "<th>Acknowledged</th></tr></thead><tbody>%1</tbody></table>")
        .arg(rows);
}

HttpResponse WebFrontEnd::runPage(ServedLog &log, const HttpRequest &request, const Viewer &viewer)
{
    const int number = runNumber(request, log);
    const QString name = html(log.file().name);
    QString body = QStringLiteral("<h1>%1</h1>").arg(name);
    if (!log.problem().isEmpty())
        body += QStringLiteral("<p class=\"problem\">%1</p>").arg(html(log.problem()));
    QString list;
    // The newest run comes first. The list is unfolded only when there is more than one run to
    // choose from.
    for (qsizetype i = log.runs().size() - 1; i >= 0; --i) {
        const RunSummary &r = log.runs()[i];
        list += QStringLiteral("<tr%1><td><a href=\"/file/%2?run=%3\">%3</a></td><td>%4</td>"
                               "<td>%5</td><td>%6</td><td>%7</td></tr>")
                    .arg(r.number == number ? QStringLiteral(" class=\"chosen\"") : QString(), name)
                    .arg(r.number)
                    .arg(html(RunListing::when(r.firstStamp)), html(RunListing::when(r.lastStamp)))
                    .arg(r.rows)
                    .arg(html(r.testName));
    }
    body +=
        QStringLiteral("<details class=\"runs\"%1><summary>Runs (%2)</summary><table><thead><tr>"
                       "<th>Run</th><th>First row</th><th>Last row</th><th>Rows</th>"
                       "<th>Test</th></tr></thead><tbody>%3</tbody></table></details>")
            .arg(log.runs().size() > 1 ? QStringLiteral(" open") : QString())
            .arg(log.runs().size())
            .arg(list);
    QString why;
    ServedLog::Run *run = log.run(number, &why);
    // run() above has just started the read, or found it under way. The Refresh header loads the
    // page again each second until the run is kept or run() gives the reason it failed, and then
    // one of the branches below answers.
    if (!run && log.reading(number)) {
        // The page comes again by itself once the run is read.
        body += QStringLiteral("<p class=\"reading\">Run %1 is being read from the file: this "
                               "page shows it in a moment.</p>")
                    .arg(number);
        HttpResponse response = HttpResponse::text(
            200, "text/html; charset=utf-8",
            page(name, body, viewer, QStringLiteral(" data-page=\"reading\"")).toUtf8());
        response.headers.append({"Refresh", QByteArray("1")});
        return response;
    }
    if (!run) {
        body += QStringLiteral("<p class=\"problem\">%1</p>").arg(html(why));
        // A file without runs is a normal state and gives 200; a run that is not in the file or
        // cannot be read gives 404.
        return HttpResponse::text(
            log.runs().isEmpty() ? 200 : 404, "text/html; charset=utf-8",
            page(name, body, viewer,
                 QStringLiteral(" data-page=\"run\" data-file=\"%1\"").arg(name))
                .toUtf8());
    }
    const RunSummary &summary = run->data.summary;
    const auto [x0, x1] = ChartPainter::fullRange(run->chart);
    QStringList notes;
    if (run->chart.minutesShared)
        notes << QStringLiteral("The file holds minutes, not seconds: rows within one minute are "
                                "spaced evenly across it.");
    if (run->chart.clockWentBack())
        notes << QStringLiteral("The computer's clock was set back during this run: its rows are "
                                "drawn in the order they were logged, the times after the dashed "
                                "line follow those before it.");
    if (run->following)
        notes << QStringLiteral(
            "This run has no stop line yet: new rows are shown as they are logged.");
    notes << QStringLiteral("Wheel or + and - zoom, drag or the arrow keys pan, Home or a double "
                            "click shows the whole run.");
    body += QStringLiteral("<h2>Run %1: <span class=\"name\">%2</span></h2>")
                .arg(summary.number)
                .arg(html(summary.testName));
    // The picture's address names the run shown, not the one in the request, which may name none:
    // a page opened without "run" keeps to its run when the logger begins another. Without x0, x1
    // and a size the first picture is the whole run at viewOf()'s default size.
    body +=
        QStringLiteral("<div class=\"tools\"><button id=\"zoom-in\">+</button>"
                       "<button id=\"zoom-out\">-</button><button id=\"left\">&larr;</button>"
                       "<button id=\"right\">&rarr;</button><button id=\"whole\">Whole run</button>"
                       "<span id=\"live\"></span></div>"
                       "<div id=\"chart\" tabindex=\"0\" data-x0=\"%1\" data-x1=\"%2\">"
                       "<img id=\"chart-image\" alt=\"Chart of run %3\" "
                       "src=\"/file/%4/chart.png?run=%3\"></div>"
                       "<p id=\"readout\" aria-live=\"polite\">&nbsp;</p><p class=\"note\">%5</p>")
            .arg(qint64(x0))
            .arg(qint64(x1))
            .arg(summary.number)
            .arg(name, html(notes.join(QLatin1Char(' '))));
    body += QStringLiteral(
                "<h2>Downloads</h2><ul class=\"downloads\">"
                "<li><a href=\"/file/%1/run/%2.csv\">CSV</a></li>"
                "<li><a href=\"/file/%1/run/%2-spreadsheet.csv\">CSV for spreadsheets</a></li>"
                "<li><a href=\"/file/%1/run/%2.xlsx\">Workbook</a></li>"
                "<li><a href=\"/file/%1/run/%2.png\">PNG</a></li>"
                "<li><a href=\"/file/%1/run/%2.svg\">SVG</a></li></ul>")
                .arg(name)
                .arg(summary.number);
    body += QStringLiteral("<h2>Alarms</h2><div id=\"alarms\">%1</div>")
                .arg(alarmTable(log, *run, viewer));
    return HttpResponse::text(
        200, "text/html; charset=utf-8",
        page(QStringLiteral("%1: run %2").arg(name).arg(summary.number), body, viewer,
             QStringLiteral(
                 " data-page=\"run\" data-file=\"%1\" data-run=\"%2\" data-following=\"%3\"")
                 .arg(name)
                 .arg(summary.number)
                 .arg(run->following ? 1 : 0))
            .toUtf8());
}

namespace {

// The chart's span and size a request asks for, within what can be drawn.
struct View {
    double x0 = 0;
    double x1 = 0;
    QSize size;
};

View viewOf(const HttpRequest &request, const ChartData &chart)
{
    const auto [full0, full1] = ChartPainter::fullRange(chart);
    // The whole run at the default size; each value the request gives replaces its part only if it
    // passes the tests below, so a bad one changes nothing.
    View view{full0, full1, QSize(960, WebFrontEnd::kChartHeight)};
    bool ok0 = false, ok1 = false;
    const double x0 = request.query.value(QStringLiteral("x0")).toDouble(&ok0);
    const double x1 = request.query.value(QStringLiteral("x1")).toDouble(&ok1);
    if (ok0 && ok1 && std::isfinite(x0) && std::isfinite(x1) && x1 - x0 >= 1000) {
        view.x0 = x0;
        view.x1 = x1;
    }
    // A missing or malformed number gives 0 and so fails the lower limit. The upper limits bound
    // what one request can make the server draw and keep: 4000 by 2000 pixels.
    const int w = request.query.value(QStringLiteral("w")).toInt();
    const int h = request.query.value(QStringLiteral("h")).toInt();
    if (w >= 200 && w <= 4000)
        view.size.setWidth(w);
    if (h >= 200 && h <= 2000)
        view.size.setHeight(h);
    return view;
}

} // namespace

// Looks in two stores before it compresses anything. m_charts finds a finished picture by its full
// key, without drawing. If that fails the chart is drawn and compared with the last image of its
// family in m_pictures, and an equal image takes over that one's PNG and mark.
std::optional<WebFrontEnd::Drawn> WebFrontEnd::drawn(ServedLog &log, ServedLog::Run &run, double x0,
                                                     double x1, const QSize &size, QString *error)
{
    // Pages that follow the same run at the same size ask for the same picture after each
    // row: it is drawn once. What changes the picture is in the key: the view, the rows,
    // the alarms and their acknowledgements.
    qsizetype acknowledged = 0;
    for (const Alarm &alarm : run.alarms.alarms())
        acknowledged += alarm.acknowledged() ? 1 : 0;
    // The family is the file, the run and the size, without the view or the rows: the pictures
    // that follow one another on a page. For run 3 of "oven" it is "oven|3|1280x720"; the key adds
    // x0, x1, the rows, the alarms and the acknowledged ones, as in "|0|60000|500|2|1", and
    // "|following" at the end while the run is followed.
    const QByteArray family = QStringLiteral("%1|%2|%3x%4")
                                  .arg(log.file().name)
                                  .arg(run.data.summary.number)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .toUtf8();
    const QByteArray key = family
                           + QStringLiteral("|%1|%2|%3|%4|%5")
                                 .arg(qint64(x0))
                                 .arg(qint64(x1))
                                 .arg(run.data.rows.size())
                                 .arg(run.alarms.alarms().size())
                                 .arg(acknowledged)
                                 .toUtf8()
                           + (run.following ? "|following" : "");
    for (const Drawn &chart : std::as_const(m_charts))
        if (chart.key == key)
            return chart;
    const ChartAlarms alarms = ChartAlarms::of(run.alarms.settings().channels, run.alarms.alarms(),
                                               run.chart, run.following);
    // The "::" is needed: the member function of the same name would hide the free one.
    QImage image = ::chartPicture(run.chart, x0, x1, size, run.data.summary, &alarms);
    Drawn made{key, {}, {}};
    qsizetype before = -1;
    // A family has at most one entry, since the old one is removed before the new one goes in.
    for (qsizetype i = 0; i < m_pictures.size(); ++i)
        if (m_pictures[i].family == family)
            before = i;
    // New rows often change the key but no pixel. Drawing was then needed to find out, but the
    // compression is saved, and the unchanged mark tells the page that it has this picture
    // already.
    if (before >= 0 && m_pictures[before].image == image) {
        made.png = m_pictures[before].png;
        made.mark = m_pictures[before].mark;
        // Moved to the front, so that the families asked for longest ago are the ones dropped.
        m_pictures.move(before, 0);
    } else {
        QBuffer png;
        if (!png.open(QIODevice::WriteOnly) || !pngOf(image, &png, error, kLiveChartQuality))
            return std::nullopt;
        made.png = png.data();
        // The mark is a hash of the PNG's bytes, written in hexadecimal. geometry() sends it to
        // the page as "picture".
        made.mark = QByteArray::number(quint64(qHash(made.png)), 16);
        if (before >= 0)
            m_pictures.removeAt(before);
        m_pictures.prepend({family, std::move(image), made.png, made.mark});
        while (m_pictures.size() > kPicturesKept)
            m_pictures.removeLast();
    }
    m_charts.prepend(made);
    // Unlike m_pictures, this list is not reordered when an entry is used: the picture made first
    // goes first.
    while (m_charts.size() > kChartsKept)
        m_charts.removeLast();
    return made;
}

// The chart as PNG: an SVG drawing ignores the painter's clip, so that a zoomed chart's
// lines would run past its axes.
HttpResponse WebFrontEnd::chartPicture(ServedLog &log, const HttpRequest &request)
{
    QString why;
    ServedLog::Run *run = log.run(runNumber(request, log), &why);
    if (!run)
        return notKept(log, runNumber(request, log), why);
    const View view = viewOf(request, run->chart);
    const std::optional<Drawn> chart = drawn(log, *run, view.x0, view.x1, view.size, &why);
    if (!chart)
        return plain(500, why);
    return HttpResponse::text(200, "image/png", chart->png);
}

HttpResponse WebFrontEnd::geometry(ServedLog &log, const HttpRequest &request)
{
    QString why;
    ServedLog::Run *run = log.run(runNumber(request, log), &why);
    if (!run)
        return notKept(log, runNumber(request, log), why);
    // Drawing it here also puts it into m_charts, so a request for the picture with the same view
    // and size that follows is answered from there while nothing in the key has changed.
    const View view = viewOf(request, run->chart);
    // The picture's mark, so that a page that has that picture already asks for it no more.
    const std::optional<Drawn> chart = drawn(log, *run, view.x0, view.x1, view.size, &why);
    if (!chart)
        return plain(500, why);
    // The plot's place is worked out for the same view and size as the picture, so that a page can
    // turn a position on the image into a time. The x0 and x1 sent along are the whole run's, not
    // those of the view asked for.
    const QRectF plot =
        ChartPainter(run->chart, view.x0, view.x1).plotRect(QRectF(QPointF(0, 0), view.size));
    const auto [full0, full1] = ChartPainter::fullRange(run->chart);
    return json({{QStringLiteral("left"), plot.left()},
                 {QStringLiteral("right"), plot.right()},
                 {QStringLiteral("top"), plot.top()},
                 {QStringLiteral("bottom"), plot.bottom()},
                 {QStringLiteral("x0"), full0},
                 {QStringLiteral("x1"), full1},
                 {QStringLiteral("rows"), double(run->data.rows.size())},
                 {QStringLiteral("picture"), QString::fromLatin1(chart->mark)}});
}

HttpResponse WebFrontEnd::readoutAt(ServedLog &log, const HttpRequest &request)
{
    QString why;
    ServedLog::Run *run = log.run(runNumber(request, log), &why);
    if (!run)
        return notKept(log, runNumber(request, log), why);
    bool ok = false;
    const double x = request.query.value(QStringLiteral("x")).toDouble(&ok);
    // A missing, malformed or infinite x gives -1, the same as a place without a row. The answer
    // is then an empty text without "x", still with status 200.
    const qsizetype row = ok && std::isfinite(x) ? run->chart.rowAt(x) : -1;
    if (row < 0)
        return json({{QStringLiteral("text"), QString()}});
    return json(
        {{QStringLiteral("text"), LogLines::isolated(ChartPainter::readout(run->chart, row))},
         {QStringLiteral("x"), run->chart.x[row]}});
}

HttpResponse WebFrontEnd::download(ServedLog &log, int number, const QByteArray &kind)
{
    QString why;
    ServedLog::Run *run = log.run(number, &why);
    if (!run)
        return notKept(log, number, why);
    const QString base = QStringLiteral("%1-run%2").arg(log.file().name).arg(number);
    HttpResponse response;
    // Takes `response` by reference, so it must be used before the response is returned. The names
    // come out as "oven-run3.csv" or "oven-run3-spreadsheet.csv".
    const auto attach = [&](const QString &name) {
        response.headers.append(
            {"Content-Disposition", "attachment; filename=\"" + name.toUtf8() + '"'});
    };
    if (kind == "csv" || kind == "spreadsheet.csv") {
        const CsvStyle style =
            kind == "csv" ? CsvStyle::plain() : CsvStyle::spreadsheet(QLocale::system());
        // The rows as they stand now, written a block at a time as the command line writes them.
        auto rows = std::make_shared<RunRows>(run->data.rows);
        auto summary = std::make_shared<RunSummary>(run->data.summary);
        auto next = std::make_shared<qsizetype>(-1);
        response.contentType =
            kind == "csv" ? "text/csv; charset=utf-8" : "text/csv; charset=utf-8; header=present";
        // Called after download() has returned, when the kept run may have grown or been replaced,
        // so it holds its own rows and summary. They are shared pointers so that copies of the
        // function go on from the same place. `next` is -1 until the header is written, then the
        // first row still to come.
        response.produce = [rows, summary, next, style](QByteArray *block) {
            if (*next < 0) {
                *block = csvHeader(*summary, style);
                *next = 0;
                return true;
            }
            if (*next >= rows->size())
                return false;
            // For 100000 rows the blocks after the header hold three times 32768 rows and then
            // 1696; the call after that finds `next` at the end and returns false. Only one block
            // is turned into text at a time.
            RunRows part;
            const qsizetype end = std::min(rows->size(), *next + kCsvBlockRows);
            part.reserve(end - *next);
            for (qsizetype i = *next; i < end; ++i)
                part.appendRow(*rows, i);
            *next = end;
            writeCsvRows(*summary, part, style, [block](const QByteArray &bytes) {
                block->append(bytes);
                return true;
            });
            return true;
        };
        attach(base
               + (kind == "csv" ? QStringLiteral(".csv") : QStringLiteral("-spreadsheet.csv")));
        return response;
    }
    if (kind == "png" || kind == "svg") {
        // As tc8018-view --image N --limits draws it: the limits' bands and the alarms' marks
        // when a limit applies to a channel in use, as of a run read now.
        std::optional<ChartAlarms> alarms;
        // Without a limit on a channel in use `alarms` stays empty and the image gets a null
        // pointer.
        if (log.limits().limitsOn(run->data.summary.channelsInUse()))
            alarms =
                ChartAlarms::of(log.limits().channels, run->alarms.alarms(), run->chart, false);
        const auto [x0, x1] = ChartPainter::fullRange(run->chart);
        if (!chartImage(QString::fromLatin1(kind), run->chart, x0, x1, kImageSize,
                        run->data.summary, &response.body, &why, alarms ? &*alarms : nullptr))
            return plain(500, why);
        response.contentType = kind == "png" ? "image/png" : "image/svg+xml";
        attach(base + QLatin1Char('.') + QString::fromLatin1(kind));
        return response;
    }
    if (kind == "xlsx") {
        // Made on a thread of its own, so that the other pages are answered meanwhile: the
        // answer is a stream that gets the workbook once it is written.
        auto job = std::make_shared<Workbook>();
        // A copy, because the loop goes on appending to the kept run while the thread reads this
        // one.
        job->run = run->data;
        job->limits = log.limits();
        job->file = log.file().path;
        job->name = base + QStringLiteral(".xlsx");
        // The stream has no number yet, so the job waits here until streamOpened() brings one
        // during the same request.
        m_nextWorkbook = job;
        HttpResponse stream = HttpResponse::text(
            200, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {});
        stream.stream = true;
        // The headers go out before the workbook exists. An error while it is made can therefore
        // no longer change the status, only break the stream off.
        stream.headers.append(
            {"Content-Disposition", "attachment; filename=\"" + job->name.toUtf8() + '"'});
        return stream;
    }
    return plain(404, QStringLiteral("No such download."));
}

HttpResponse WebFrontEnd::loginPage(const HttpRequest &request, const QString &problem,
                                    const QString &back, int status)
{
    QByteArray token = request.cookie(kLoginCookie);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // A token the browser already has is used again, so that a second login page opened meanwhile
    // does not make the first one's form invalid. The pattern lets only 64 hexadecimal digits
    // through, as randomToken() makes them, because the value goes into the form and into a header
    // as it is.
    if (!hex.match(QString::fromLatin1(token)).hasMatch())
        token = Logins::randomToken();
    QString body = QStringLiteral("<h1>Log in</h1>");
    if (!m_logins.hasUsers())
        body += QStringLiteral("<p class=\"problem\">Nobody can log in here: no users file is set. "
                               "Make one with tc8018-web --add-user NAME.</p>");
    if (!problem.isEmpty())
        body += QStringLiteral("<p class=\"problem\">%1</p>").arg(html(problem));
    body += QStringLiteral(
                "<form method=\"post\" action=\"/login\" class=\"login\">"
                "<label>Name <input name=\"user\" autocomplete=\"username\" required></label>"
                "<label>Password <input name=\"password\" type=\"password\" "
                "autocomplete=\"current-password\" required></label>"
                "<input type=\"hidden\" name=\"back\" value=\"%1\">"
                "<input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                "<button>Log in</button></form>")
                .arg(html(back), QString::fromLatin1(token));
    HttpResponse response = HttpResponse::text(status, "text/html; charset=utf-8",
                                               page(QStringLiteral("Log in"), body, {}).toUtf8());
    // "Path=/login" keeps this cookie to the login's requests. "Secure" is added only under TLS:
    // over plain HTTP the browser would not send the cookie back and each login would fail.
    response.headers.append({"Set-Cookie", kLoginCookie + '=' + token
                                               + "; Path=/login; HttpOnly; SameSite=Strict"
                                               + (m_server.tls() ? "; Secure" : "")});
    return response;
}

HttpResponse WebFrontEnd::logIn(const HttpRequest &request)
{
    // A login form posted from another site is refused: the browser names the origin.
    const QByteArray origin = request.header("origin");
    const QByteArray host = request.header("host");
    if (!origin.isEmpty() && !origin.endsWith("//" + host))
        return plain(403, QStringLiteral("A login from another site is refused."));
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QByteArray token = form.queryItemValue(QStringLiteral("csrf")).toLatin1();
    // The form and the cookie must carry the same token, so the server need not remember which
    // login pages it gave out. The empty test matters: without it a request lacking both would
    // match.
    if (token.isEmpty() || token != request.cookie(kLoginCookie))
        return plain(403, QStringLiteral("The login form's token is missing or old: load the "
                                         "login page again and log in."));
    const QString user = form.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    const QByteArray password =
        form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded).toUtf8();
    // A browser reads "//name" as another host and a backslash as a slash, so both send the user
    // to the overview, as does an empty value. "/file/oven" is kept.
    QString back = form.queryItemValue(QStringLiteral("back"), QUrl::FullyDecoded);
    // Only a page of this server, never another address.
    if (!back.startsWith(QLatin1Char('/')) || back.startsWith(QStringLiteral("//"))
        || back.contains(QLatin1Char('\\')))
        back = QStringLiteral("/");
    QByteArray session;
    int wait = 0;
    switch (m_logins.logIn(request.peer.toString(), user, password, &session, &wait)) {
    case Logins::Outcome::LoggedIn: {
        HttpResponse response = redirect(QUrl(back).toEncoded());
        // With "Path=/" the cookie comes with every page. It has no end of its own, so the browser
        // may hold it longer than the session lasts; session() decides by the time kept in the
        // server.
        response.headers.append({"Set-Cookie", kSessionCookie + '=' + session
                                                   + "; Path=/; HttpOnly; SameSite=Strict"
                                                   + (m_server.tls() ? "; Secure" : "")});
        return response;
    }
    case Logins::Outcome::Refused:
        // The form is shown again with the same page to come back to. The wait told is already
        // running: a try before it ends is answered by the Wait case, even with the right
        // password.
        return loginPage(request,
                         QStringLiteral("Wrong name or password. Try again in %1 s.").arg(wait),
                         back, 403);
    case Logins::Outcome::Wait:
        break;
    }
    HttpResponse response = loginPage(
        request, QStringLiteral("Too many failed logins from your address: wait %1 s.").arg(wait),
        back, 429);
    response.headers.append({"Retry-After", QByteArray::number(wait)});
    return response;
}

HttpResponse WebFrontEnd::acknowledge(ServedLog &log, const HttpRequest &request,
                                      const Viewer &viewer)
{
    if (!viewer.session)
        return plain(403, QStringLiteral("Log in to acknowledge an alarm."));
    const QUrlQuery form(QString::fromUtf8(request.body));
    // The token of the form must be that of the session, which a page elsewhere cannot read. An
    // empty one is refused even where both sides are empty.
    if (form.queryItemValue(QStringLiteral("csrf")).toUtf8() != viewer.session->csrf
        || viewer.session->csrf.isEmpty())
        return plain(403, QStringLiteral("The form's token is missing or old: reload the page and "
                                         "acknowledge again."));
    bool ok = false;
    const int number = form.queryItemValue(QStringLiteral("run")).toInt(&ok);
    const QString key = form.queryItemValue(QStringLiteral("alarm"), QUrl::FullyDecoded);
    QString why;
    // No usable run number gives 400. 409 stands for each refusal of ServedLog::acknowledge(): no
    // such run or alarm, a run still being read, or an entry the store did not keep.
    if (!ok || !log.acknowledge(number, key, viewer.session->user, &why))
        return plain(ok ? 409 : 400, ok ? why : QStringLiteral("No run given."));
    // A script that asks for JSON gets the key back and can stay on its page; a form sent without
    // a script goes back to the run.
    if (request.header("accept").contains("application/json"))
        return json({{QStringLiteral("acknowledged"), key}});
    return redirect("/file/" + QUrl::toPercentEncoding(log.file().name)
                    + "?run=" + QByteArray::number(number));
}

QByteArray WebFrontEnd::metrics()
{
    QByteArray out;
    const auto help = [&out](const char *name, const char *type, const char *text) {
        out += QByteArray("# HELP ") + name + ' ' + text + "\n# TYPE " + name + ' ' + type + '\n';
    };
    struct Line {
        QString labels;
        QString value;
    };
    // The loop goes file by file, but the text format wants all lines of one metric together under
    // its HELP and TYPE. The lines are therefore collected by metric first and written at the end.
    QList<Line> reading, lastRow, rows, runs, active, stale, following, empty;
    const auto number = [](double v) {
        return std::isnan(v) ? QStringLiteral("NaN") : QString::number(v, 'g', 10);
    };
    for (const auto &log : m_logs) {
        const QString file = QStringLiteral("file=\"%1\"").arg(metricLabel(log->file().name));
        qint64 allRows = 0;
        for (const RunSummary &r : log->runs())
            allRows += r.rows;
        rows << Line{file, QString::number(allRows)};
        runs << Line{file, QString::number(log->runs().size())};
        ServedLog::Run *run = log->lastRun();
        int warnings = 0, criticals = 0;
        // The counts stay 0 once the run has stopped, but both lines are still written, so the
        // series do not vanish. Whatever level is not critical counts as a warning.
        if (run && run->following)
            for (const Alarm &a : run->alarms.alarms())
                if (a.active())
                    ++(a.level == Alarm::Level::Critical ? criticals : warnings);
        active << Line{file + QStringLiteral(",level=\"warning\""), QString::number(warnings)}
               << Line{file + QStringLiteral(",level=\"critical\""), QString::number(criticals)};
        stale << Line{file, QString::number(log->stale() ? 1 : 0)};
        following << Line{file, QString::number(run && run->following ? 1 : 0)};
        // Without a row there is no reading to tell: the file then has no line in the three
        // metrics below, where a 0 would look like a measured value.
        if (!run || run->data.rows.isEmpty())
            continue;
        const RunRows &r = run->data.rows;
        const qsizetype last = r.size() - 1;
        lastRow << Line{file, QString::number(r.minuteMsecs(last) / 1000)};
        for (const int channel : run->data.summary.channelsInUse()) {
            const QString range = run->data.summary.ranges.value(channel);
            const QString labels = file
                                   + QStringLiteral(",channel=\"%1\",range=\"%2\",unit=\"%3\"")
                                         .arg(channel)
                                         .arg(metricLabel(range), metricLabel(unitForRange(range)));
            const auto value = r.number(last, channel);
            reading << Line{labels, number(value ? *value : NAN)};
            qsizetype gaps = 0;
            // Counts back from the last row to the newest one that has a number: with 21.5
            // followed by three empty readings it gives 3. It stops at once while the channel is
            // read normally; a channel without any number in the run gives the count of all its
            // rows.
            for (qsizetype i = last; i >= 0 && !r.number(i, channel); --i)
                ++gaps;
            empty << Line{labels, QString::number(gaps)};
        }
    }
    // Writes lines such as tc8018_rows{file="oven"} 1200. The labels are complete and escaped by
    // then, and each call must follow the help() of the same name.
    const auto put = [&out](const char *name, const QList<Line> &lines) {
        for (const Line &line : lines)
            out +=
                QByteArray(name) + '{' + line.labels.toUtf8() + "} " + line.value.toUtf8() + '\n';
    };
    help("tc8018_reading", "gauge",
         "The last row's reading of a channel in use; NaN when it is empty or not a number.");
    put("tc8018_reading", reading);
    help("tc8018_empty_rows", "gauge",
         "Rows in a row at the end of the last run whose reading of the channel is empty or not a "
         "number.");
    put("tc8018_empty_rows", empty);
    help("tc8018_last_row_timestamp_seconds", "gauge", "The time of the last run's last row.");
    put("tc8018_last_row_timestamp_seconds", lastRow);
    help("tc8018_rows", "gauge", "Data rows in the file.");
    put("tc8018_rows", rows);
    help("tc8018_runs", "gauge", "Runs in the file.");
    put("tc8018_runs", runs);
    help("tc8018_active_alarms", "gauge", "Alarms active in the run being logged, by level.");
    put("tc8018_active_alarms", active);
    help("tc8018_stale", "gauge",
         "1 while the run being logged has had no new row for twice its period and a minute.");
    put("tc8018_stale", stale);
    help("tc8018_following", "gauge", "1 while the file's last run has no stop line.");
    put("tc8018_following", following);
    return out;
}

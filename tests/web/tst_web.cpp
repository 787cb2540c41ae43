// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "alarm/AcknowledgementStore.h"
#include "chart/ChartPainter.h"
#include "chart/ImageExport.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogScanner.h"
#include "web/Logins.h"
#include "web/WebFrontEnd.h"
#include "web/WebSettings.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// An answer as it came over the socket.
struct Reply {
    // Stays 0 when no connection was made or no status line came, so a comparison with a real HTTP
    // status fails instead of passing by chance.
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;

    // Compares names without regard to case and returns the first match. Splitting at the line
    // feed leaves a carriage return on each line, which trimmed() takes off. A missing header and
    // an empty one both give an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Sends raw bytes to the server and reads the answer until the server closes or a whole
// response has come, while the server runs on this thread's loop.
Reply exchange(quint16 port, const QByteArray &bytes, int waitMs = 20000)
{
    // The wait has to run the event loop: client and server share this thread, so a blocking read
    // would keep the server from ever answering.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, waitMs))
        return {};
    socket.write(bytes);
    QByteArray all;
    Reply reply;
    const bool whole = QTest::qWaitFor(
        [&] {
            // Read before looking at the state, so that bytes which came together with the close
            // are kept.
            all += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState) {
                reply.closed = true;
                return true;
            }
            // The blank line ends the head. Until it has come, nothing can be said about the
            // length of the body.
            const qsizetype end = all.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QByteArray head = all.left(end);
            const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
            const auto match = length.match(QString::fromLatin1(head));
            // Without a Content-Length the answer is taken to be whole at the last, empty chunk.
            // An answer with neither ends by the close or by the time limit.
            if (!match.hasMatch())
                return all.endsWith("\r\n0\r\n\r\n");
            // The 4 is the blank line's own bytes. With a head of 100 bytes and a Content-Length
            // of 50, the answer is whole at 154 bytes: 154 - 100 - 4 = 50.
            return all.size() - end - 4 >= match.captured(1).toLongLong();
        },
        waitMs);
    Q_UNUSED(whole); // a reply cut short is judged by its status
    // Picks up what arrived between the last look and the end of the wait.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    reply.head = all.left(end);
    reply.body = end < 0 ? QByteArray() : all.mid(end + 4);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
    // Anything that isn't a number there gives 0.
    reply.status = reply.head.mid(9, 3).toInt();
    // A body of unknown length comes in chunks: "size CRLF bytes CRLF", to a size of 0.
    if (reply.header("Transfer-Encoding") == "chunked") {
        QByteArray body;
        // For "5 CRLF hello CRLF 0 CRLF CRLF" the first size line ends at 1, the five bytes start
        // at 3, and the next size line is at 1 + 2 + 5 + 2 = 10, where the 0 ends the loop. A size
        // that can't be read as hexadecimal also counts as 0, and a body cut short leaves the loop
        // when no further line end is found.
        for (qsizetype at = 0;;) {
            const qsizetype lineEnd = reply.body.indexOf("\r\n", at);
            if (lineEnd < 0)
                break;
            const qsizetype size = reply.body.mid(at, lineEnd - at).toLongLong(nullptr, 16);
            if (size == 0)
                break;
            body += reply.body.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        reply.body = body;
    }
    return reply;
}

// Puts the path into the request line untouched, so dot segments, percent escapes and bad bytes
// reach the server just as a test wrote them. The cookie is a plain "name=value" without
// attributes.
Reply get(quint16 port, const QByteArray &path, const QByteArray &cookie = {})
{
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    return exchange(port, request + "\r\n");
}

// The form goes out as given, so callers must percent-encode their values themselves. Its length
// is counted in bytes, which is what Content-Length means.
Reply post(quint16 port, const QByteArray &path, const QByteArray &form,
           const QByteArray &cookie = {})
{
    QByteArray request = "POST " + path
                         + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                         + QByteArray::number(form.size()) + "\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    return exchange(port, request + "\r\n" + form);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// no row sees files, logins or acknowledgements left by another. Tests start the server
// themselves, because they need different settings. Those that talk to it do so over real sockets
// on the loopback address.
class TestWeb : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagesAndSafetyHeaders_data();
    void pagesAndSafetyHeaders();
    void downloadsAreTheCommandLinesBytes_data();
    void downloadsAreTheCommandLinesBytes();
    void workbookComesFromItsThread();
    void appendedRowReachesTheEvents();
    void acknowledgingNeedsLoginAndToken();
    void failedLoginsFromAnAddressWait();
    void viewingBehindTheLogin();
    void httpsServesAndMarksCookiesSecure();
    void hostileRequestsGetClientErrors_data();
    void hostileRequestsGetClientErrors();
    void slowAndManyClientsLeaveOthersServed();
    void metricsTellReadingsAndAlarms();
    void settingsFile_data();
    void settingsFile();

private:
    // With both TLS paths empty the server speaks plain HTTP, which exchange() relies on.
    void startServer(unsigned connections = 256, bool viewingNeedsLogin = false,
                     const QString &tlsCertificate = {}, const QString &tlsKey = {});
    // Loads the login form, then posts it with its token and the fields given.
    Reply postLogin(const QByteArray &fields);

    // Declared before the server, and so destroyed after it: the directory holds the files the
    // server works with.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WebFrontEnd> m_web;
    QString m_data;
    quint16 m_port = 0;
};

// Builds what the tests count on: one run of four rows on channel 0, with readings 20, 95, 120 and
// none. Against the limits written below, row 1 (counted from 0) is over the warning limit of 80
// and row 2 over the critical limit of 100. Changing these values changes the alarm keys and
// metrics expected further down. The name's literal is split before "evil" because its first
// letter would otherwise be read as another digit of the hex escape.
void TestWeb::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_data = m_dir->filePath(QStringLiteral("8018.txt"));
    // A test name an operator typed as markup, with a direction override in it.
    writeAll(m_data, typeKRun("oven <script>alert(1)</script> \xe2\x80\xae"
                              "evil",
                              {"+0020.0", "+0095.0", "+0120.0", ""}, false));
    writeAll(m_dir->filePath(QStringLiteral("limits.ini")),
             "[Vin0]\nwarningHigh=80\ncriticalHigh=100\nlatch=true\n");
    QString error;
    // The account that the login tests use. The server is given the same file in startServer().
    QVERIFY2(Logins::addUser(m_dir->filePath(QStringLiteral("users")), QStringLiteral("alice"),
                             "right-password", &error),
             qPrintable(error));
}

// The server goes first, while its files still exist; dropping the directory deletes them.
void TestWeb::cleanup()
{
    m_web.reset();
    m_dir.reset();
}

void TestWeb::startServer(unsigned connections, bool viewingNeedsLogin,
                          const QString &tlsCertificate, const QString &tlsKey)
{
    WebSettings settings;
    // Port 0 lets the system pick a free one, so that test runs side by side don't collide. The
    // real number is known only after start().
    settings.port = 0;
    settings.files.append(
        {QStringLiteral("oven"), m_data, m_dir->filePath(QStringLiteral("limits.ini")), QString()});
    settings.users = m_dir->filePath(QStringLiteral("users"));
    settings.connections = connections;
    // 16384 bytes. The oversized requests among the hostile ones are measured against this, so
    // raising it far enough would make them harmless.
    settings.requestBytes = 16 << 10;
    settings.viewingNeedsLogin = viewingNeedsLogin;
    settings.tlsCertificate = tlsCertificate;
    settings.tlsKey = tlsKey;
    m_web = std::make_unique<WebFrontEnd>(settings);
    QString error;
    QVERIFY2(m_web->start(&error), qPrintable(error));
    m_port = m_web->port();
}

// The token in the form and the cookie that came with it are sent back together, as a browser
// would do. The answer is returned whatever its status, so refused logins are tested through here
// too; after a good login its Set-Cookie carries the session.
Reply TestWeb::postLogin(const QByteArray &fields)
{
    const Reply form = get(m_port, "/login");
    const QByteArray cookie = form.header("Set-Cookie");
    const QRegularExpression token(QStringLiteral("name=\"csrf\" value=\"([0-9a-f]+)\""));
    const QByteArray value = token.match(QString::fromUtf8(form.body)).captured(1).toLatin1();
    // Only the part before the first semicolon goes back to a server; the attributes after it are
    // meant for the browser.
    return post(m_port, "/login", fields + "&csrf=" + value, cookie.left(cookie.indexOf(';')));
}

void TestWeb::pagesAndSafetyHeaders_data()
{
    // Each row is a path, the status it must give and bytes the body must contain. A row without
    // expected bytes tests only the status and what holds for every answer.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("holds");

    // The markup must come out escaped, and the three bytes before the name are U+2068, which
    // isolates the direction of the text that follows. That matters here because the test name has
    // a direction override in it.
    QTest::newRow("overview, test name as text")
        << QByteArray("/") << 200
        << QByteArray("\xe2\x81\xa8oven &lt;script&gt;alert(1)&lt;/script&gt; ");
    // No run is named in the path, yet the page has to link the chart of run 1, the only one in
    // the file.
    QTest::newRow("run page") << QByteArray("/file/oven") << 200 << QByteArray("chart.png?run=1");
    QTest::newRow("run page of a run that is not")
        << QByteArray("/file/oven?run=7") << 404 << QByteArray("no run 7");
    QTest::newRow("alarm list") << QByteArray("/file/oven/alarms?run=1") << 200
                                << QByteArray("critical high");
    QTest::newRow("chart") << QByteArray("/file/oven/chart.png?run=1&w=800&h=400") << 200
                           << QByteArray("\x89PNG");
    QTest::newRow("file not served") << QByteArray("/file/other") << 404 << QByteArray();
    // Here the slashes are escaped, so the name holds them only after decoding; the row with dot
    // segments sends them plain. Both must be looked up as unknown names and never as paths.
    QTest::newRow("a path instead of a name")
        << QByteArray("/file/..%2F..%2Fetc%2Fpasswd") << 404 << QByteArray();
    QTest::newRow("dot segments") << QByteArray("/file/../../etc/passwd") << 404 << QByteArray();
    QTest::newRow("script") << QByteArray("/static/web.js") << 200 << QByteArray("EventSource");
    QTest::newRow("no other resource") << QByteArray("/static/../web.js") << 404 << QByteArray();
    QTest::newRow("download of a run that is not")
        << QByteArray("/file/oven/run/9.csv") << 404 << QByteArray();
    QTest::newRow("bad UTF-8") << QByteArray("/file/%FF%FE%80") << 404 << QByteArray();
}

void TestWeb::pagesAndSafetyHeaders()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, holds);
    startServer();
    const Reply reply = get(m_port, path);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains(holds), reply.body.left(2000).constData());
    // Checked for every row, error answers included, as are the headers below: a 404 needs the
    // same protection as a page.
    QVERIFY(!reply.body.contains("<script>alert"));
    QVERIFY(reply.header("Content-Security-Policy").contains("script-src 'self'"));
    QVERIFY(reply.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
    QVERIFY(!reply.header("Content-Security-Policy").contains("unsafe-inline"));
    QCOMPARE(reply.header("X-Content-Type-Options"), QByteArray("nosniff"));
}

void TestWeb::downloadsAreTheCommandLinesBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("csv") << QByteArray("1.csv");
    QTest::newRow("csv for spreadsheets") << QByteArray("1-spreadsheet.csv");
    QTest::newRow("png") << QByteArray("1.png");
    QTest::newRow("svg") << QByteArray("1.svg");
}

// Runs the command-line viewer on the same data file and compares its output with the download
// byte for byte, so the two ways to export can't drift apart unnoticed.
void TestWeb::downloadsAreTheCommandLinesBytes()
{
    QFETCH(QByteArray, name);
    startServer();
    // What tc8018-view writes for the same run with the same limits.
    const QString limits = m_dir->filePath(QStringLiteral("limits.ini"));
    QStringList arguments;
    // Takes the extension from the download's name: "1.svg" gives "cli.svg". Only the images are
    // written to this file; CSV comes on standard output.
    const QString out = m_dir->filePath(QStringLiteral("cli.")
                                        + QString::fromLatin1(name.mid(name.lastIndexOf('.') + 1)));
    if (name == "1.csv")
        arguments = {QStringLiteral("--csv"), QStringLiteral("1"), m_data};
    else if (name == "1-spreadsheet.csv")
        arguments = {QStringLiteral("--csv"), QStringLiteral("1"),
                     QStringLiteral("--for-spreadsheet"), m_data};
    else
        arguments = {QStringLiteral("--image"),
                     QStringLiteral("1"),
                     m_data,
                     out,
                     QStringLiteral("--limits"),
                     limits};
    QProcess view;
    view.start(QStringLiteral(TC8018_VIEW), arguments);
    // This blocks the event loop, which does no harm because the server has nothing to answer
    // until the request further down.
    QVERIFY(view.waitForFinished(60000));
    QVERIFY2(view.exitCode() == 0, view.readAllStandardError().constData());
    const QByteArray expected = name.endsWith(".csv") ? view.readAllStandardOutput() : readAll(out);
    QVERIFY(!expected.isEmpty());
    const Reply reply = get(m_port, "/file/oven/run/" + name);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.header("Content-Disposition").startsWith("attachment"));
    // Compared first because a difference in size gives a readable message, while the comparison
    // of the bytes can only say that they differ.
    QCOMPARE(reply.body.size(), expected.size());
    QVERIFY(reply.body == expected);
    // The test name typed as markup is text in the drawing's title too.
    QVERIFY(!reply.body.contains("<script>"));
}

void TestWeb::workbookComesFromItsThread()
{
    startServer();
    // Made off the loop's thread: the overview is answered while it is written.
    QTcpSocket download;
    download.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    // A blocking wait works even though the server shares this thread: the system completes the
    // connection for a listening socket before the program accepts it.
    QVERIFY(download.waitForConnected(5000));
    download.write("GET /file/oven/run/1.xlsx HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Waiting for this answer runs the loop, which is also what lets the server read the download
    // request sent just before.
    QCOMPARE(get(m_port, "/").status, 200);
    QByteArray all;
    QVERIFY(QTest::qWaitFor(
        [&] {
            all += download.readAll();
            return download.state() != QAbstractSocket::ConnectedState;
        },
        30000));
    QVERIFY(all.startsWith("HTTP/1.1 200"));
    QVERIFY(all.contains("filename=\"oven-run1.xlsx\""));
    // The body, in chunks, is a zip: the workbook.
    QVERIFY(all.contains("\r\nPK\x03\x04"));
}

// Reads the event stream from its own socket instead of through exchange(), since the stream stays
// open and has no end to wait for.
void TestWeb::appendedRowReachesTheEvents()
{
    startServer();
    QTcpSocket events;
    events.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    QVERIFY(events.waitForConnected(5000));
    events.write("GET /file/oven/events?run=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray seen;
    // The stream must be open before the row is added; otherwise the row could already be part of
    // the starting state and no event would be due. The text is gathered across reads because an
    // event may arrive in pieces.
    QVERIFY(QTest::qWaitFor([&] { return (seen += events.readAll()).contains(": open"); }, 10000));
    QFile file(m_data);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:14,+0030.0,,,,,,,\r\n");
    // Closing flushes the buffered row to disk, where the server can find it.
    file.close();
    // The follower looks every half second at the latest; a bound only a broken program misses.
    QVERIFY2(
        QTest::qWaitFor([&] { return (seen += events.readAll()).contains("\"rows\":5"); }, 10000),
        seen.constData());
    QVERIFY(seen.contains("event: rows"));
    QVERIFY(get(m_port, "/").body.contains("+0030.0") || get(m_port, "/").body.contains("30.0"));
}

// Walks through one acknowledgement from refusal to storage: without a login, without a token,
// with a wrong token, then with both right. After that it checks both directions between the
// server and another user of the store, and last that logging out takes the right away.
void TestWeb::acknowledgingNeedsLoginAndToken()
{
    startServer();
    // The key "0/high/critical/2", escaped for a form: channel 0, kind, level and the row where
    // the alarm starts. Row 2 holds the reading of 120.
    const QByteArray alarm = "0%2Fhigh%2Fcritical%2F2";
    QCOMPARE(post(m_port, "/file/oven/acknowledge", "run=1&alarm=" + alarm).status, 403);
    // A login form posted without the form's token (from another site) is refused.
    QCOMPARE(post(m_port, "/login", "user=alice&password=right-password").status, 403);
    const Reply login = postLogin("user=alice&password=right-password&back=%2Ffile%2Foven");
    QCOMPARE(login.status, 303);
    const QByteArray setCookie = login.header("Set-Cookie");
    QVERIFY(setCookie.contains("HttpOnly"));
    QVERIFY(setCookie.contains("SameSite=Strict"));
    QVERIFY(!setCookie.contains("Secure")); // plain HTTP here; HTTPS adds it
    const QByteArray cookie = setCookie.left(setCookie.indexOf(';'));
    // The token for acknowledging is taken from a page fetched with the session's cookie, not from
    // the login form.
    const Reply page = get(m_port, "/file/oven", cookie);
    const QRegularExpression token(QStringLiteral("name=\"csrf\" value=\"([0-9a-f]+)\""));
    const auto found = token.match(QString::fromUtf8(page.body));
    QVERIFY(found.hasMatch());
    const QByteArray csrf = found.captured(1).toLatin1();
    const QString key = QStringLiteral("0/high/critical/2");
    // The page must offer the alarm under the very key that the store is asked for below.
    QVERIFY2(page.body.contains("value=\"" + key.toUtf8() + "\""), page.body.constData());

    // Being logged in is not enough: the cookie alone, and the cookie with a wrong token, are both
    // refused.
    QCOMPARE(post(m_port, "/file/oven/acknowledge", "run=1&alarm=" + alarm, cookie).status, 403);
    QCOMPARE(post(m_port, "/file/oven/acknowledge", "run=1&alarm=" + alarm + "&csrf=0000", cookie)
                 .status,
             403);
    QCOMPARE(
        post(m_port, "/file/oven/acknowledge", "run=1&alarm=" + alarm + "&csrf=" + csrf, cookie)
            .status,
        303);

    // Another reader of the data file's store sees who acknowledged it, from the page.
    AcknowledgementStore other(m_data);
    other.refresh();
    const Acknowledgements stored = other.forRun(1);
    QVERIFY(stored.byAlarm.contains(key));
    QCOMPARE(stored.byAlarm.value(key).user, QStringLiteral("alice"));
    // The origin tells the programs apart: "web" for the server, "viewer" for the entry added
    // below.
    QCOMPARE(other.entries().constLast().origin, QStringLiteral("web"));
    QVERIFY(get(m_port, "/file/oven/alarms?run=1", cookie).body.contains("by alice"));

    // One given in another program (the viewer's window) reaches the page.
    Alarm warning;
    // Describes the run's other alarm, the warning that starts at row 1 with the reading of 95.
    warning.channel = 0;
    warning.kind = Alarm::Kind::High;
    warning.level = Alarm::Level::Warning;
    warning.startRow = 1;
    warning.ackMsecs = 1797600000000;
    warning.ackUser = QStringLiteral("bob");
    QVERIFY(other.add(warning, 1, "12/18/2026,09:10", QStringLiteral("viewer")).ok);
    // Asks again and again, because the server has to notice by itself that the store changed.
    QVERIFY(QTest::qWaitFor(
        [&] { return get(m_port, "/file/oven/alarms?run=1").body.contains("by bob"); }, 10000));

    // Logging out ends the session: the cookie acknowledges nothing more.
    QCOMPARE(post(m_port, "/logout", "csrf=" + csrf, cookie).status, 303);
    // The same request that was accepted with 303 before, so only the ended session can explain
    // the refusal.
    QCOMPARE(
        post(m_port, "/file/oven/acknowledge", "run=1&alarm=" + alarm + "&csrf=" + csrf, cookie)
            .status,
        403);
}

void TestWeb::failedLoginsFromAnAddressWait()
{
    startServer();
    qint64 now = 1000000;
    // The clock reads the variable by reference, so adding to it moves the server's time without
    // any waiting. It counts milliseconds: 1000 more matches the Retry-After of 1 second.
    m_web->logins().setClock([&now] { return now; });
    QCOMPARE(postLogin("user=alice&password=wrong").status, 403);
    // Even the right password waits out the pause.
    const Reply waiting = postLogin("user=alice&password=right-password");
    QCOMPARE(waiting.status, 429);
    QCOMPARE(waiting.header("Retry-After"), QByteArray("1"));
    now += 1000;
    // The first pause is over, so this login is judged again, and it fails under another user
    // name. That it still lengthens the pause shows that failures count by address, not by user.
    QCOMPARE(postLogin("user=nobody&password=wrong").status, 403);
    now += 1000;
    // One second was enough after the first failure but is not after the second. Two seconds are,
    // as the last login shows, so the refused try in between doesn't start the pause anew.
    QCOMPARE(postLogin("user=alice&password=right-password").status, 429);
    now += 1000;
    QCOMPARE(postLogin("user=alice&password=right-password").status, 303);
}

void TestWeb::viewingBehindTheLogin()
{
    startServer(256, true);
    for (const QByteArray path :
         {"/", "/file/oven", "/file/oven/run/1.csv", "/file/oven/chart.png"}) {
        const Reply reply = get(m_port, path);
        QCOMPARE(reply.status, 303);
        QVERIFY(reply.header("Location").startsWith("/login?back="));
    }
    // The redirect itself must not carry the data. The check at the end, with a cookie, proves
    // that this text does occur in the file once viewing is allowed.
    QVERIFY(!get(m_port, "/file/oven/run/1.csv").body.contains("Vin 0"));
    // The scraper needs no login.
    QCOMPARE(get(m_port, "/metrics").status, 200);
    const QByteArray setCookie =
        postLogin("user=alice&password=right-password&back=%2F").header("Set-Cookie");
    const QByteArray cookie = setCookie.left(setCookie.indexOf(';'));
    QCOMPARE(get(m_port, "/", cookie).status, 200);
    QVERIFY(get(m_port, "/file/oven/run/1.csv", cookie).body.contains("Vin 0"));
}

void TestWeb::httpsServesAndMarksCookiesSecure()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("This Qt has no TLS backend to talk to the server with");
    const QString cert = m_dir->filePath(QStringLiteral("tls.crt"));
    const QString key = m_dir->filePath(QStringLiteral("tls.key"));
    QProcess openssl;
    // Makes a throwaway key and certificate, so the openssl program must be on the path. "-nodes"
    // leaves the key without a passphrase, which nobody would be there to type.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0,
             openssl.readAllStandardError().constData());
    startServer(256, false, cert, key);
    // exchange() speaks plain TCP only, so this test reads its answer through a TLS socket of its
    // own.
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone); // the test's own certificate
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    // The handshake needs answers from the server on this same thread, so the wait must run the
    // loop; a blocking wait for encryption would never finish.
    QVERIFY(QTest::qWaitFor([&] { return socket.isEncrypted(); }, 20000));
    socket.write("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    QVERIFY(QTest::qWaitFor(
        [&] {
            all += socket.readAll();
            return socket.state() != QAbstractSocket::ConnectedState;
        },
        20000));
    all += socket.readAll();
    QVERIFY2(all.startsWith("HTTP/1.1 200"), all.left(200).constData());
    QVERIFY(all.contains("SameSite=Strict; Secure"));
    // Plain HTTP to the HTTPS port gets no page.
    QVERIFY(get(m_port, "/").status != 200);
}

void TestWeb::hostileRequestsGetClientErrors_data()
{
    // A range is given where any client error will do. Rows with equal bounds pin the exact
    // status.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");

    QTest::newRow("overlong request line")
        << "GET /" + QByteArray(200000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
        << 400 << 499;
    // Each line is 54 to 57 bytes long, about 113000 in all, well over the 16384 the server is set
    // to allow.
    QByteArray headers = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 2000; ++i)
        headers += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(40, 'b') + "\r\n";
    QTest::newRow("huge headers") << headers + "\r\n" << 400 << 499;
    // Only five bytes of the body are sent, so the refusal has to come from the declared length,
    // without waiting for the rest.
    QTest::newRow("body larger than allowed")
        << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nuser=")
        << 413 << 413;
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01 garbage\r\n\r\n") << 400 << 499;
    QTest::newRow("unknown method")
        << QByteArray("BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n") << 400 << 499;
    QTest::newRow("bad UTF-8 in the path")
        << QByteArray("GET /file/\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n") << 400 << 499;
    // The length is exact: 5 + 2 + 1 + 9 + 1 = 18 bytes. The request is therefore complete, and
    // only its broken UTF-8 is left to refuse.
    QTest::newRow("bad UTF-8 in a form") << QByteArray(
        "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 18\r\n\r\nuser=\xff\xfe&password=\xc3")
                                         << 400 << 499;
    // HTTP/1.1 requires a Host header, and its lack calls for exactly 400.
    QTest::newRow("no host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400 << 400;
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nbroken\r\n\r\n") << 400 << 400;
}

void TestWeb::hostileRequestsGetClientErrors()
{
    QFETCH(QByteArray, request);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    startServer();
    const Reply reply = exchange(m_port, request);
    // A connection closed without an answer has status 0 and fails here too: the client must be
    // told, not just dropped.
    QVERIFY2(reply.status >= lowest && reply.status <= highest, reply.head.constData());
    // And the server still answers.
    QCOMPARE(get(m_port, "/").status, 200);
}

void TestWeb::slowAndManyClientsLeaveOthersServed()
{
    // A limit of 100 lies far below the thousand connections opened below, so most of those can't
    // be held at once.
    startServer(100);
    // A client that sends half a request and waits, and many that hold a connection.
    QTcpSocket slow;
    slow.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    QVERIFY(slow.waitForConnected(5000));
    slow.write("GET / HTTP/1.1\r\nHo");
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 1000; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        // Only starts the connection. The sockets make progress in the wait after the loop, where
        // the server gets its turn too.
        crowd.back()->connectToHost(QStringLiteral("127.0.0.1"), m_port);
    }
    QTest::qWait(200);
    // Past the limit connections are refused, never queued forever, and the server lives.
    crowd.clear();
    // Repeated until it succeeds, since the server needs time to see the crowd's connections
    // close. The slow client is still connected with its half request, and must not keep this one
    // from being served.
    QVERIFY(QTest::qWaitFor([&] { return get(m_port, "/").status == 200; }, 20000));
    QCOMPARE(get(m_port, "/metrics").status, 200);
}

// The expected numbers follow from the rows written by init(): four rows, one run, and a last row
// without a reading. The critical alarm from the reading of 120 still counts as active although
// that last row is empty.
void TestWeb::metricsTellReadingsAndAlarms()
{
    startServer();
    const QByteArray text = get(m_port, "/metrics").body;
    // The last row's reading of Vin 0 is empty: NaN, and one empty row at the end.
    QVERIFY2(
        text.contains("tc8018_reading{file=\"oven\",channel=\"0\",range=\"Type K\",unit=\"\xc2\xb0"
                      "C\"} NaN\n"),
        text.constData());
    // The literal is split before the C because the hex escape would otherwise take that letter as
    // another digit.
    QVERIFY(text.contains(
        "tc8018_empty_rows{file=\"oven\",channel=\"0\",range=\"Type K\",unit=\"\xc2\xb0"
        "C\"} 1\n"));
    QVERIFY(text.contains("tc8018_rows{file=\"oven\"} 4\n"));
    QVERIFY(text.contains("tc8018_runs{file=\"oven\"} 1\n"));
    QVERIFY(text.contains("tc8018_active_alarms{file=\"oven\",level=\"critical\"} 1\n"));
    QVERIFY(text.contains("tc8018_following{file=\"oven\"} 1\n"));
    QVERIFY(text.contains("# TYPE tc8018_reading gauge\n"));
}

void TestWeb::settingsFile_data()
{
    QTest::addColumn<QByteArray>("text");
    // Part of the message expected when the file is refused. The number of files counts only for
    // rows that are read.
    QTest::addColumn<QString>("problem"); // empty: read
    QTest::addColumn<int>("files");

    // Leaves out the address before the port, which is allowed, and uses a dash and a digit in a
    // file's name.
    QTest::newRow("two files") << QByteArray(
        "listen = :9000\nfile.a = /x/a.txt\nfile.b-2 = /x/b.txt\nlimits.a = /x/a.ini\n")
                               << QString() << 2;
    QTest::newRow("limits without a file") << QByteArray("file.a = /x\nlimits.b = /y\n")
                                           << QStringLiteral("limits.b names no file") << 0;
    QTest::newRow("a name with a slash")
        << QByteArray("file.a/b = /x\n") << QStringLiteral("may hold only letters") << 0;
    QTest::newRow("listen without a port")
        << QByteArray("listen = 127.0.0.1\n") << QStringLiteral("is not ADDRESS:PORT") << 0;
    QTest::newRow("unknown key") << QByteArray("colour = red\n")
                                 << QStringLiteral("knows no such key") << 0;
    QTest::newRow("viewing") << QByteArray("viewing = sometimes\n")
                             << QStringLiteral("neither open nor login") << 0;
}

// Needs no server: it writes the text to a file of its own and reads it back as settings.
void TestWeb::settingsFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QFETCH(int, files);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("web.conf"));
    writeAll(path, text);
    WebSettings settings;
    QString error;
    const bool read = settings.read(path, &error);
    QCOMPARE(read, problem.isEmpty());
    if (!read) {
        QVERIFY2(error.contains(problem), qPrintable(error));
        // The message must name the file as well as the problem, so that whoever starts the server
        // knows where to look.
        QVERIFY(error.contains(path));
        return;
    }
    QCOMPARE(settings.files.size(), files);
    // These values belong to the "two files" row, the only one that is read. Another valid row
    // would need the same port and the same limits for "a", or columns of its own.
    QCOMPARE(settings.port, quint16(9000));
    QCOMPARE(settings.file(QStringLiteral("a"))->limits, QStringLiteral("/x/a.ini"));
}

// The class is declared in a source file instead of a header, so the code that moc generates for
// it has to be included here, after the class.
QTEST_MAIN(TestWeb)
#include "tst_web.moc"

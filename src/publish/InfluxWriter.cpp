// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/InfluxWriter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <array>
#include <vector>

namespace {

// Queues messages under increasing ids and writes the rows among them in HTTP batches, one request
// at a time. connectToBroker() pings the server, publish() fills the queue, send() builds a batch
// from its front, and onWritten() acknowledges it, has it retried or drops the connection. Entries
// stay queued until they are acknowledged, so a refused batch is simply built again. Each
// disconnect raises a generation number, by which the handlers of older replies know to do
// nothing.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 60000;
constexpr int kTransferTimeoutMs = 30000;
constexpr qsizetype kLongestMessage = 300;

// InfluxDB's own words for a refusal: the "error" (1.x) or "message" (2.x) of its JSON
// answer, else the answer's text.
QString messageOf(const QByteArray &body)
{
    // A body that is not JSON gives an empty object, so both lookups come back empty and the plain
    // text is used.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    QString text = answer.value(QLatin1String("error")).toString();
    if (text.isEmpty())
        text = answer.value(QLatin1String("message")).toString();
    if (text.isEmpty())
        text = QString::fromUtf8(body).simplified();
    if (text.size() > kLongestMessage)
        text = text.left(kLongestMessage) + QStringLiteral("...");
    return text.isEmpty() ? QStringLiteral("no message") : text;
}

// The table-driven CRC-32 that gzip asks for in its trailer; the zlib stream ends in a different
// checksum, which cannot be reused.
quint32 crc32Of(const QByteArray &bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Lowest byte first, as gzip wants it: 0x01020304 goes out as 04 03 02 01.
void appendLittleEndian(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// The body as gzip, which both versions take: a batch's lines repeat their tags, and a
// body a tenth the size goes out in one write instead of a dozen, each of which waits for
// the one before on the loopback's acknowledgements. qCompress gives a zlib stream behind
// its own 4-byte length: its deflate data, between a 2-byte header and a 4-byte check,
// gets gzip's header and trailer instead.
QByteArray gzipped(const QByteArray &body)
{
    const QByteArray zlib = qCompress(body, 6);
    // Anything shorter than the three parts cut away cannot be a stream; the empty result makes
    // send() post the body uncompressed.
    if (zlib.size() < 4 + 2 + 4)
        return QByteArray();
    // The length is given because the header holds zero bytes, at which a plain string constructor
    // would stop.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
    appendLittleEndian(out, crc32Of(body));
    appendLittleEndian(out, quint32(body.size()));
    return out;
}

} // namespace

InfluxWriter::InfluxWriter(Options options, QObject *parent)
    : MessageSink(parent)
    , m_options(std::move(options))
{
    m_sendTimer.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, so rows published in one go
    // share a batch.
    m_sendTimer.setInterval(0);
    connect(&m_sendTimer, &QTimer::timeout, this, &InfluxWriter::send);
    m_retryTimer.setSingleShot(true);
    // The token file is read again before each delayed retry, so a corrected token works without a
    // restart. The queue is kept unless the file cannot be read.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        QString problem;
        if (!readToken(&problem)) {
            drop(problem);
            return;
        }
        send();
    });
}

InfluxWriter::~InfluxWriter()
{
    // Ends an open request while the members that its handler looks at still exist.
    disconnectFromBroker();
}


QString InfluxWriter::address() const
{
    return m_options.url.toDisplayString(QUrl::RemoveUserInfo);
}

QString InfluxWriter::peer() const
{
    return QStringLiteral("InfluxDB at %1").arg(address());
}

bool InfluxWriter::readToken(QString *error)
{
    // Cleared first, so that a file that has become unreadable does not leave the old login in
    // use.
    m_authorization.clear();
    if (m_options.tokenFile.isEmpty())
        return true;
    QFile file(m_options.tokenFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the token file %1: %2")
                     .arg(m_options.tokenFile, file.errorString());
        return false;
    }
    // Only the first line counts, up to the length limit, without surrounding blanks. A line such
    // as name:word becomes Basic for a 1.x URL but stays a Token for a 2.x one.
    const QByteArray token = file.readLine(4096).trimmed();
    // 1.x takes a user and password as Basic; 2.x, and 1.8 and later, a token.
    m_authorization = !InfluxOptions::isVersion2(m_options.url) && token.contains(':')
                          ? "Basic " + token.toBase64()
                          : "Token " + token;
    return true;
}

QNetworkRequest InfluxWriter::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect is not followed but comes back as its own status, and is then handled like any
    // other unexpected answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!m_authorization.isEmpty())
        request.setRawHeader("Authorization", m_authorization);
    return request;
}

void InfluxWriter::connectToBroker()
{
    // Raises the generation, so it must come before the number is copied for the handler below.
    disconnectFromBroker();
    const int generation = m_generation;
    QString problem;
    if (!readToken(&problem)) {
        // Told from the event loop, so that the caller gets back from this method before lost()
        // arrives.
        QTimer::singleShot(0, this, [this, problem] { emit lost(problem); });
        return;
    }
    // Both versions answer 204 on /ping beside their write endpoint.
    QUrl ping = m_options.url;
    QString path = ping.path();
    // Only the endpoint's own part is cut, so that a prefix survives: /influx/write gives
    // /influx/ping, and /api/v2/write gives /ping.
    path.chop(InfluxOptions::isVersion2(ping) ? int(qstrlen("api/v2/write")) : int(qstrlen("write")));
    ping.setPath(path + QStringLiteral("ping"));
    ping.setQuery(QString());
    QNetworkReply *reply = m_network.get(request(ping));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, ping] {
        reply->deleteLater();
        // Aborting a reply also ends up here. The check comes before m_reply is cleared, as that
        // may already point to a newer request.
        if (generation != m_generation)
            return;
        m_reply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 204) {
            // Set before the signal, so that a receiver can publish from its slot; send() then
            // takes what was queued.
            m_connected = true;
            emit connected();
            send();
        } else if (status == 0) {
            emit lost(reply->errorString());
        } else {
            emit lost(QStringLiteral("%1 answered %2 to /ping instead of 204: %3")
                          .arg(ping.toDisplayString(QUrl::RemoveUserInfo))
                          .arg(status)
                          .arg(messageOf(reply->readAll())));
        }
    });
}

int InfluxWriter::publish(const QString &topic, const QByteArray &payload, bool, QString *error)
{
    if (!m_connected) {
        *error = QStringLiteral("not connected");
        return 0;
    }
    const int mid = m_nextMid;
    // Ids wrap from INT_MAX to 1 and skip 0, which tells the caller that the message was not
    // taken.
    m_nextMid = m_nextMid == INT_MAX ? 1 : m_nextMid + 1;
    m_queue.push_back({mid, topic.endsWith(QLatin1String("/row")) ? payload : QByteArray()});
    // With a request open or a retry waiting, the entry just queues up; acknowledge() or the retry
    // timer calls send() later.
    if (!m_reply && !m_retryTimer.isActive())
        m_sendTimer.start();
    return mid;
}

void InfluxWriter::send()
{
    if (!m_connected || m_reply || m_queue.empty() || m_retryTimer.isActive())
        return;
    QByteArray body;
    int entries = 0;
    int rows = 0;
    // Rows and entries are counted apart, because messages without lines take a place in the queue
    // but not in the batch. With a limit of 1 and the queue row, status, row, the batch has one
    // row and covers two entries.
    for (const Entry &entry : m_queue) {
        if (!entry.lines.isEmpty()) {
            if (rows == m_batchRows)
                break;
            if (!body.isEmpty())
                body += '\n';
            body += entry.lines;
            ++rows;
        }
        ++entries;
    }
    // Nothing to write, so the entries are acknowledged without a request.
    if (rows == 0) {
        acknowledge(entries);
        return;
    }
    body += '\n';
    QNetworkRequest post = request(m_options.url);
    post.setHeader(QNetworkRequest::ContentTypeHeader,
                   QByteArrayLiteral("text/plain; charset=utf-8"));
    if (const QByteArray packed = gzipped(body); !packed.isEmpty()) {
        post.setRawHeader("Content-Encoding", "gzip");
        body = packed;
    }
    QNetworkReply *reply = m_network.post(post, body);
    m_reply = reply;
    const int generation = m_generation;
    // The entry count stays right while the request runs, since publish() adds only at the back.
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, entries, rows] {
        reply->deleteLater();
        if (generation != m_generation)
            return;
        m_reply = nullptr;
        onWritten(reply, entries, rows);
    });
}

void InfluxWriter::onWritten(QNetworkReply *reply, int sentEntries, int rows)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 204) {
        if (!m_refusalTold.isEmpty())
            emit told(QStringLiteral("%1 takes the rows again after %2 s.")
                          .arg(peer())
                          .arg(m_refusedSince.elapsed() / 1000));
        m_refusalTold.clear();
        m_retryDelayMs = 0;
        acknowledge(sentEntries);
        return;
    }
    if (status == 0) {
        drop(reply->errorString());
        return;
    }
    const QString message = messageOf(reply->readAll());
    // A failing or overloaded server counts as a lost connection: the queue is emptied, and the
    // owner has to publish again after lost().
    if (status >= 500 || status == 429) {
        drop(QStringLiteral("it answered %1: %2").arg(status).arg(message));
        return;
    }
    refusedBatch(status, message, rows);
}

// Keeps the connection and the queue, unlike drop(), and only arranges the next try.
void InfluxWriter::refusedBatch(int status, const QString &message, int rows)
{
    QString advice;
    switch (status) {
    case 400:
        advice = QStringLiteral("The lines do not fit what the database holds (most likely a "
                                "field stored before with another type): see InfluxDB's "
                                "message");
        break;
    case 401:
    case 403:
        advice = m_options.tokenFile.isEmpty()
                     ? QStringLiteral("It wants a login: give the token (or user:password for "
                                      "1.x) in a file with --influx-token-file")
                     : QStringLiteral("Check the token (or user:password for 1.x) in %1 and "
                                      "that it may write there; the file is read again on each "
                                      "try")
                           .arg(m_options.tokenFile);
        break;
    case 404:
        advice = QStringLiteral("Check the database (1.x: CREATE DATABASE) or the org and "
                                "bucket named in the URL");
        break;
    case 413:
        advice = QStringLiteral("The batch was larger than InfluxDB takes (max-body-size): "
                                "sending fewer rows at a time");
        // Halved from the rows actually sent, so 5000 becomes 2500, then 1250. The smaller limit
        // stays for as long as this writer lives.
        m_batchRows = qMax(1, rows / 2);
        break;
    default:
        advice = QStringLiteral("Check that the URL is InfluxDB's write endpoint");
        break;
    }
    const QString refusal = QStringLiteral("%1 %2").arg(status).arg(message);
    // The same refusal in a row is told once; a different one is told again, but the clock runs on
    // from the first.
    if (refusal != m_refusalTold) {
        if (m_refusalTold.isEmpty())
            m_refusedSince.start();
        m_refusalTold = refusal;
        emit told(QStringLiteral("%1 refused a batch of %2 rows: %3 (HTTP %4). %5. The rows "
                                 "wait in the data file: trying again, less and less often "
                                 "(up to once a minute).")
                      .arg(peer())
                      .arg(rows)
                      .arg(message)
                      .arg(status)
                      .arg(advice));
    }
    // A smaller batch may fit, so it goes out without a wait. A single row cannot be split and
    // takes the delay below.
    if (status == 413 && rows > 1) {
        m_sendTimer.start();
        return;
    }
    m_retryDelayMs =
        m_retryDelayMs == 0 ? kFirstRetryMs : qMin(m_retryDelayMs * 2, kLongestRetryMs);
    m_retryTimer.start(m_retryDelayMs);
}

void InfluxWriter::acknowledge(int entries)
{
    // The ids are taken off the queue before any signal, because a slot may publish or disconnect
    // and so change the queue during the loop.
    std::vector<int> mids;
    mids.reserve(size_t(entries));
    for (int i = 0; i < entries && !m_queue.empty(); ++i) {
        mids.push_back(m_queue.front().mid);
        m_queue.pop_front();
    }
    // The receiver may end the connection on an acknowledgement.
    const int generation = m_generation;
    for (const int mid : mids) {
        emit published(mid);
        if (generation != m_generation)
            return;
    }
    send();
}

void InfluxWriter::drop(const QString &reason)
{
    // Disconnected before the signal, so that a receiver which connects again at once does not
    // have its new connection torn down here.
    disconnectFromBroker();
    emit lost(reason);
}

Result InfluxWriter::disconnectFromBroker()
{
    // Raised before the abort below, whose finished() signal can run the reply's handler at once;
    // the handler then sees an old generation and only releases the reply.
    ++m_generation;
    m_connected = false;
    m_sendTimer.stop();
    m_retryTimer.stop();
    m_queue.clear();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->abort();
    }
    return Result::success();
}

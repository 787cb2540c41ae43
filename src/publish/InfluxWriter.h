// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "publish/InfluxOptions.h"
#include "publish/MessageSink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>

class QNetworkReply;

// Rows as line protocol, written to InfluxDB's write endpoint over HTTP(S) in batches: a
// batch's messages are acknowledged, in order, only once InfluxDB answers 204. A batch it
// refuses (400, 401, 403, 404, 413) is told with InfluxDB's own message and sent again,
// less and less often, until it is taken; a server that does not answer or fails (5xx) is
// a lost connection, tried again from the first row not acknowledged. Messages other than
// rows (status, alarms) have no place in the database: they are acknowledged in their turn.
class InfluxWriter : public MessageSink {
    Q_OBJECT
public:
    using Options = InfluxOptions;
    // Rows at most in one request.
    static constexpr int kBatchRows = 5000;

    explicit InfluxWriter(Options options, QObject *parent = nullptr);
    ~InfluxWriter() override;

    // Asks the server's /ping; connected() when it answers.
    void connectToBroker() override;
    // Takes the lines of a message on a ".../row" topic for the next batch.
    int publish(const QString &topic, const QByteArray &payload, bool retain,
                QString *error) override;
    Result disconnectFromBroker() override;
    bool isConnected() const override { return m_connected; }
    QString address() const override;
    QString peer() const override;


private:
    struct Entry {
        int mid = 0;
        QByteArray lines; // empty for a message that is not a row
    };
    void send();
    void onWritten(QNetworkReply *reply, int sentEntries, int rows);
    void refusedBatch(int status, const QString &message, int rows);
    void acknowledge(int entries);
    void drop(const QString &reason);
    bool readToken(QString *error);
    QNetworkRequest request(const QUrl &url) const;

    Options m_options;
    QNetworkAccessManager m_network;
    QNetworkReply *m_reply = nullptr;
    std::deque<Entry> m_queue; // taken and not acknowledged yet, in order
    QByteArray m_authorization;
    QTimer m_sendTimer;
    QTimer m_retryTimer;
    int m_retryDelayMs = 0;
    int m_batchRows = kBatchRows;
    bool m_connected = false;
    int m_generation = 0; // of the connection; a reply of an earlier one is ignored
    int m_nextMid = 1;
    QString m_refusalTold; // the refusal told last, until a batch is taken again
    QElapsedTimer m_refusedSince;
};

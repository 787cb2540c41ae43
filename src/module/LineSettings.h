#pragma once

#include <QSerialPort>
#include <QString>

#include <optional>

// Serial line settings, read from the classic "baud,parity,data bits,stop bits" text
// such as "9600,n,8,1".
struct LineSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    static std::optional<LineSettings> fromText(const QString &text);
    bool operator==(const LineSettings &other) const;
};

#pragma once

#include "module/LineSettings.h"
#include "module/SerialPort.h"

#include <QMap>
#include <QSerialPort>

// SerialPort on a real device through QSerialPort. Port number n opens the device the
// platform mapping gives for Com<n>.
class SystemSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit SystemSerialPort(QMap<int, QString> devices, QObject *parent = nullptr);

    void setPortNumber(int portNumber) override;
    void setLineSettings(const QString &text) override;
    void setSetting12(int value) override;
    OpenResult open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray &bytes) override;
    QByteArray receive() override;

    QString portLabel() const;
    QString devicePath() const;
    LineSettings lineSettings() const { return m_settings; }

private:
    void onErrorOccurred(QSerialPort::SerialPortError error);
    QString openFailureReason(QSerialPort::SerialPortError error) const;

    QSerialPort m_port;
    QMap<int, QString> m_devices;
    int m_portNumber = 1;
    LineSettings m_settings;
    int m_setting12 = 0;
};

#pragma once

#include "sim/ModuleSimulator.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

// The simulated module on the far end of a pseudo-terminal: the logger opens
// devicePath() as its serial port.
class PtyModule : public QObject {
    Q_OBJECT
public:
    explicit PtyModule(SimulatorFaults faults = {}, QObject *parent = nullptr);
    ~PtyModule() override;

    bool open(QString *error = nullptr);
    QString devicePath() const { return m_devicePath; }
    // Closes the line as an unplugged cable would.
    void hangUp();
    // Bytes the logger has sent so far.
    QByteArray received() const { return m_received; }

signals:
    void hungUp();

private:
    void onReadable();
    void write(const QByteArray &bytes);

    ModuleSimulator m_simulator;
    int m_master = -1;
    int m_slave = -1; // held open so the line stays up between the logger's runs
    QSocketNotifier *m_notifier = nullptr;
    QString m_devicePath;
    QByteArray m_received;
};

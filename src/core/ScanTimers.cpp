#include "core/ScanTimers.h"

ScanTimers::ScanTimers(TimeSource &timeSource)
{
    for (int i = 0; i < kChannelCount; ++i) {
        m_configOut[i] = timeSource.createTimer();
        m_output[i] = timeSource.createTimer();
        m_input[i] = timeSource.createTimer();
    }
    m_user = timeSource.createTimer();
}

void ScanTimers::stopAll()
{
    for (int i = 0; i < kChannelCount; ++i) {
        m_configOut[i]->stop();
        m_output[i]->stop();
        m_input[i]->stop();
    }
    m_user->stop();
}

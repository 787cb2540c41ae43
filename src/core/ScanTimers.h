// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "platform/TimeSource.h"

#include <array>
#include <chrono>
#include <memory>

// The 25 one-shot timers of the scan. Set k (1 to 8) serves channel k - 1:
// TimerConfigOut<k> sends the configuration command, TimerOutput<k> the read command,
// TimerInput<k> collects the reply; TimerUser is the end-of-scan delay.
class ScanTimers {
public:
    static constexpr std::chrono::milliseconds kConfigureDelay{10};
    static constexpr std::chrono::milliseconds kRequestDelay{1000};
    static constexpr std::chrono::milliseconds kCollectDelay{50};
    static constexpr std::chrono::milliseconds kInitialUserDelay{1};

    explicit ScanTimers(TimeSource &timeSource);

    OneShotTimer &TimerConfigOut(int k) { return *m_configOut.at(k - 1); }
    OneShotTimer &TimerOutput(int k) { return *m_output.at(k - 1); }
    OneShotTimer &TimerInput(int k) { return *m_input.at(k - 1); }
    OneShotTimer &TimerUser() { return *m_user; }

    // Stops every timer: the three of set 1, then of set 2 and so on, then TimerUser.
    void stopAll();

private:
    using TimerSet = std::array<std::unique_ptr<OneShotTimer>, kChannelCount>;
    TimerSet m_configOut;
    TimerSet m_output;
    TimerSet m_input;
    std::unique_ptr<OneShotTimer> m_user;
};

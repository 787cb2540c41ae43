// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class LogWriter;

// A disk that takes its time: installed before each operation of a log writer, it holds
// the writer's thread for the delay given to that operation (by its place in the order
// they come, the first being 0), or until released when the delay is kHang.
class SlowDisk {
public:
    static constexpr std::chrono::milliseconds kHang{-1};

    // Delays, by operation number; operations past the list take `otherwise`.
    explicit SlowDisk(std::vector<std::chrono::milliseconds> delays,
                      std::chrono::milliseconds otherwise = {});
    // Releases what it holds and waits until the writer's thread has left it.
    ~SlowDisk();
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;
    void install(LogWriter &writer);

    // Lets every held operation go on, and every later one pass at once.
    void release();
    // Operations the writer has begun so far.
    int begun() const;
    // Waits at most `timeout` until operation `number` is being held.
    bool waitUntilHolding(int number, std::chrono::milliseconds timeout) const;

private:
    void hold();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::chrono::milliseconds> m_delays;
    std::chrono::milliseconds m_otherwise;
    int m_begun = 0;
    int m_holding = -1;
    int m_inside = 0;
    bool m_released = false;
};

#pragma once

#include <chrono>
#include <cstdint>

namespace keldra::render
{

// A one-line bar on stderr, redrawn in place at most every 100 ms. Stdout is
// never touched, so a --json report stays clean.
class ProgressBar
{
public:
    ProgressBar(std::int64_t totalFrames, double sampleRate, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t framesDone);
    void finish(); // clears the line

private:
    std::int64_t total;
    double rate;
    bool active;
    bool drawn = false;
    std::chrono::steady_clock::time_point lastDraw {};
};

} // namespace keldra::render

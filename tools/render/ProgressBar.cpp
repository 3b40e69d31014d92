/*
 * Paints render progress over itself on one stderr line, each redraw starting with a carriage
 * return. update limits its own redraws, so it can be called after every block; finish blanks the
 * line and switches the bar off, which makes the destructor's later call harmless.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace keldra::render
{
namespace
{
constexpr int barWidth = 40;
constexpr auto redrawInterval = std::chrono::milliseconds(100);
} // namespace

// A total of zero turns the bar off, which also keeps update from dividing by zero.
ProgressBar::ProgressBar(std::int64_t totalFrames, double sampleRate, bool enabled)
    : total(totalFrames), rate(sampleRate), active(enabled && totalFrames > 0)
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::int64_t framesDone)
{
    if (! active)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first call and calls at or past the total skip the time limit, so the full bar gets
    // shown.
    if (drawn && now - lastDraw < redrawInterval && framesDone < total)
        return;
    lastDraw = now;
    drawn = true;

    const double fraction = std::clamp(static_cast<double>(framesDone) / static_cast<double>(total), 0.0, 1.0);
    const int filled = static_cast<int>(fraction * barWidth);
    const std::string bar = std::string(static_cast<size_t>(filled), '#')
                            + std::string(static_cast<size_t>(barWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s", bar.c_str(), static_cast<int>(fraction * 100.0),
                 static_cast<double>(framesDone) / rate, static_cast<double>(total) / rate);
    std::fflush(stderr);
}

void ProgressBar::finish()
{
    if (active && drawn)
    {
        // Blank the line so that the report and later messages start clean.
        std::fprintf(stderr, "\r%*s\r", barWidth + 32, "");
        std::fflush(stderr);
    }
    drawn = false;
    active = false;
}

} // namespace keldra::render

// The comparison a user would make on a Linux machine: our built VST3 in a
// host against the free LV2 chain assembled for the same job, side by side in
// one process, on the same real mixes and the same blocks. The contenders
// take turns every few seconds of audio, so that whatever else the machine
// does falls on all of them, and each ratio is taken between turns that lay
// close together.

#include "dsp/FactoryPresets.h"
#include "hosts/Contender.h"
#include "hosts/PeerChain.h"
#include "support/RealMixes.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

namespace
{
using namespace keldra;
using bench::Contender;

// CLI11 prints this as the description at the top of --help, so what it says of the contenders,
// the defaults and the running time has to be kept in step with Options and lineUpFor by hand.
constexpr const char* usage = R"(Our built VST3 in the framework's VST3 host against the free LV2 chain a Linux
user would assemble (dynamics, compressor, true-peak limiter, EBU meter) in
its LV2 host, on real mixes in host-sized blocks: CPU time per second of
audio for each, per round, their ratio (ours / theirs) and each peer's share.

Needs Debian's x42-plugins and lsp-plugins-lv2 (apt-get install x42-plugins
lsp-plugins-lv2) and the real mixes of hyperrogue-music. Build with the
project (the target keldra_hosted_comparison, with the VST3 and LV2 bundles),
then run it on an otherwise quiet machine (the default run takes about two
minutes):

  build/bench/keldra_hosted_comparison                 # 512-sample blocks
  build/bench/keldra_hosted_comparison --block 128 --sweeps 9

The contenders: ours at Default (true peak 2x), at 4x and with true peak off;
our LV2 in the same LV2 host as the peers; our chain called directly, with no
host around it; the peers with their limiter's true peak on and off; and ours
at 12 channels, alone, as the peers are stereo plug-ins. The report lists every
setting as the plug-ins read it back, the outputs' true peak and loudness, and
the ratios, per sweep over the whole programme and per round: a stretch of
--segment seconds that every contender plays in turn.

A benchmark, not a test: nothing judges its figures.)";

// The initial values here are the command line's defaults: main binds each field to an option and
// shows the value it finds as the default in the help text.
struct Options
{
    int blockSize = 512;
    double sampleRate = 48000.0;
    // An upper bound: the programme is shorter when the mixes run out first, and the report gives
    // the length that was really played.
    double seconds = 180.0;
    int sweeps = 7;
    // Rounded down to whole blocks by segmentsOf, so 10 s at 48 kHz in 512-sample blocks becomes
    // 937 blocks, or 9.995 s.
    double segmentSeconds = 10.0;
    // Matched against the ends of the paths, so a bare file name is enough; left empty, the paths
    // are taken in the order realMixPaths gives them.
    std::vector<std::string> mixes;
    // Turning this off drops the 12-channel runs too, whatever `wide` says.
    bool variants = true;
    bool wide = true;
    // "ours" or "theirs"; empty runs both sides.
    std::string only;
    std::string csvPath;
};

// A median with a lower and an upper bound. Which bounds they are depends on the maker: summarise
// stores the extremes, quartiles stores the first and third quartile in the same fields.
struct Summary
{
    double median = 0.0, minimum = 0.0, maximum = 0.0;
};

// Takes its values by copy because it sorts them, and callers depend on their own order, which is
// the order of the sweeps. An empty list gives zeros.
Summary summarise(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count has no middle value, so the two around the middle are averaged: 1, 2, 4, 10
    // gives 0.5 * (2 + 4) = 3.
    const double median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    return { median, values.front(), values.back() };
}

// The median and the quartiles, in the fields of the median and the range.
Summary quartiles(std::vector<double> values)
{
    // Must come first: on an empty list size() - 1 below would wrap round to a huge index.
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // The quantile is interpolated between neighbours in the sorted list. For 1, 2, 4, 10 and
        // q = 0.25 the position is 0.75, which lies between indices 0 and 1 and gives 1 + 0.75 *
        // (2 - 1) = 1.75.
        const double position = q * static_cast<double>(values.size() - 1);
        const auto below = static_cast<size_t>(position);
        // Held at the last index, so that a single value is its own neighbour and comes back as
        // all three figures.
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
    };
    return { at(0.5), at(0.25), at(0.75) };
}

// `format` must hold exactly one conversion for a double. Text beyond 63 characters is cut off by
// snprintf.
std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// With "%.3f" this reads like "5.012 [4.980 - 5.107]"; the same format serves all three figures.
std::string medianAndRange(const Summary& s, const char* format)
{
    return formatted(format, s.median) + " [" + formatted(format, s.minimum) + " - " + formatted(format, s.maximum) + "]";
}

// With a key, finds the first line that starts with it and returns what follows the colon and one
// space, as /proc/cpuinfo lays out its fields; without one, returns the first line whole. A file
// that can't be opened fails the first getline, so it gives "?" just as a missing key does.
std::string firstLineOf(const char* path, const std::string& key = {})
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (key.empty() || line.rfind(key, 0) == 0)
            return key.empty() ? line : line.substr(line.find(':') + 2);
    return "?";
}

// The first three fields of /proc/loadavg: over 1, 5 and 15 minutes.
std::string loadAverage()
{
    std::istringstream fields(firstLineOf("/proc/loadavg"));
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Joins the mixes end to end until options.seconds is reached. With no usable mix the result has
// no frames, which main checks before anything else uses it.
bench::Programme loadProgramme(const Options& options)
{
    bench::Programme programme;
    programme.sampleRate = options.sampleRate;
    // Both channels exist from the start, empty, so that frames() and seconds() give 0 before the
    // first mix is added.
    programme.channels.resize(2);
    auto paths = test::realMixPaths();
    if (! options.mixes.empty())
    {
        // The outer loop runs over the names, so the mixes play in the order they were asked for,
        // and a name given twice plays twice. A name that matches no path adds nothing.
        std::vector<std::string> chosen;
        for (const auto& name : options.mixes)
            for (const auto& path : paths)
                if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
                    chosen.push_back(path);
        paths = chosen;
    }
    for (const auto& path : paths)
    {
        // What is still missing. If 180 s are wanted and the first song filled 120 s, the second
        // is asked for 60 s.
        const double wanted = options.seconds - programme.seconds();
        if (wanted <= 0.0)
            break;
        auto mix = test::loadRealMix(path, 0.0, wanted, options.sampleRate);
        if (mix.channels.size() != 2)
            continue; // stereo mixes only, as the peers are stereo
        for (size_t c = 0; c < 2; ++c)
            programme.channels[c].insert(programme.channels[c].end(), mix.channels[c].begin(), mix.channels[c].end());
        // Reached only for mixes that were appended, so the report doesn't list one that was
        // skipped for its channel count.
        programme.sources.push_back(mix.name);
    }
    return programme;
}

// What was set, as each plug-in reads it back, for the report.
struct SettingLine
{
    std::string contender, stage, setting, readBack, meaning;
};

// Loads our built bundle and hands its ownership to a stage prepared for the run's rate, block
// size and channel count. A failure is thrown, and main prints it and ends with status 2 before
// any timing starts.
std::unique_ptr<bench::HostedStage> loadOurs(test::HostedFormat format, const Options& options, int channels)
{
    test::HostedPlugin plugin;
    if (const auto error = test::loadBuiltPlugin(format, plugin); ! error.empty())
        throw std::runtime_error("our " + test::formatName(format) + ": " + error);
    return std::make_unique<bench::HostedStage>("Velmora Keldra " + test::formatName(format), std::move(plugin),
                                                options.sampleRate, options.blockSize, channels);
}

// Changes one parameter and leaves the rest as the plug-in loads, so contenders made here differ
// in format, true peak or channel count and in nothing else.
Contender oursHosted(test::HostedFormat format, const char* truePeak, const Options& options, int channels,
                     std::vector<SettingLine>& settings)
{
    Contender contender;
    contender.channels = channels;
    contender.name = "ours " + test::formatName(format) + ", Default, TP " + truePeak
                     + (channels == 2 ? "" : ", " + std::to_string(channels) + " ch");
    auto stage = loadOurs(format, options, channels);
    const auto readBack = stage->setByName("Lim True Peak", truePeak);
    // The text must come back exactly as it was set. An unknown parameter reads back empty and so
    // fails here as well, which keeps a contender from being timed under a label that doesn't
    // match its setting.
    if (readBack != truePeak)
        throw std::runtime_error(contender.name + ": Lim True Peak reads back as '" + readBack + "'");
    // Recorded before the stage is moved into the contender, since its name is read here.
    settings.push_back({ contender.name, stage->name(), "Lim True Peak", readBack, "everything else at Default" });
    contender.stages.push_back(std::move(stage));
    return contender;
}

// Takes its settings from factory preset 0 instead of a loaded plug-in. There is no parameter to
// read back, so it adds no line to the settings table.
Contender oursChainAlone(const Options& options, int channels)
{
    Contender contender;
    contender.channels = channels;
    contender.name = std::string("ours, chain alone (no host), Default, TP 2x")
                     + (channels == 2 ? "" : ", " + std::to_string(channels) + " ch");
    contender.stages.push_back(std::make_unique<bench::ChainStage>("MasteringChain", vmkd::factoryPreset(0).settings,
                                                                   options.sampleRate, channels));
    return contender;
}

// Builds one stage per entry of peerChain, in that order, which is the order the audio passes
// through them. The contender keeps its default of two channels.
Contender theirs(bool truePeak, const Options& options, std::vector<SettingLine>& settings)
{
    Contender contender;
    contender.name = std::string("theirs, LV2 chain, TP ") + (truePeak ? "on" : "off");
    for (const auto& peer : bench::peerChain(truePeak))
    {
        test::HostedPlugin plugin;
        if (const auto error = test::loadInstalledLV2Plugin(peer.uri, plugin); ! error.empty())
            throw std::runtime_error(error + " (install " + bench::peerPackages + ")");
        const std::string uri = peer.uri;
        // The role plus the end of the URI after its last slash, so the limiter shows up as
        // "true-peak limiter (dpl#stereo)".
        auto stage = std::make_unique<bench::HostedStage>(std::string(peer.role) + " (" + uri.substr(uri.rfind('/') + 1) + ")",
                                                          std::move(plugin), options.sampleRate, options.blockSize, 2);
        // Pushed ahead of the ports, so that a peer with no settings, such as the meter, still
        // appears in the report.
        settings.push_back({ contender.name, peer.role, "URI", uri, "" });
        for (const auto& port : peer.settings)
        {
            const auto readBack = stage->setBySymbol(port.symbol, port.value);
            // Empty means the plug-in has no port with that symbol. A text that merely differs
            // from the one set is let through, as a plug-in may format its values its own way; the
            // report shows both.
            if (readBack.empty())
                throw std::runtime_error(stage->name() + " has no port " + port.symbol);
            settings.push_back({ contender.name, peer.role, std::string(port.symbol) + " = " + port.value, readBack,
                                 port.meaning });
        }
        contender.stages.push_back(std::move(stage));
    }
    return contender;
}

// The order of the contenders in a round: it turns by one each round and runs
// backwards every other round, so that no contender always follows the same
// one or always runs first.
std::vector<size_t> orderOfRound(size_t count, int round)
{
    // With three contenders the rounds run 0 1 2, then 0 2 1 (1 2 0 reversed), 2 0 1, 2 1 0, 1 2 0
    // and 1 0 2, so over six rounds each goes first twice. `count` must not be zero, as the round
    // is taken modulo it.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(round) % count),
                order.end());
    if (round % 2 == 1)
        std::reverse(order.begin(), order.end());
    return order;
}

// The programme cut into rounds of about `segmentSeconds` each, in whole blocks.
std::vector<bench::BlockRange> segmentsOf(const bench::Programme& programme, const Options& options)
{
    const auto whole = bench::wholeProgramme(programme, options.blockSize);
    // At least one block, or the loop below would not advance.
    const auto perSegment = std::max<size_t>(
        1, static_cast<size_t>(options.segmentSeconds * options.sampleRate / options.blockSize));
    std::vector<bench::BlockRange> segments;
    // The last segment takes what is left and can be much shorter: 16875 blocks in segments of 937
    // make 18 full ones and a last one of 9. Together the segments cover each whole block once,
    // which processedSeconds relies on.
    for (size_t first = 0; first < whole.count; first += perSegment)
        segments.push_back({ first, std::min(perSegment, whole.count - first) });
    return segments;
}

// One warm-up pass of each contender over the whole programme, then the
// counted sweeps: each goes through the programme segment by segment, and in
// each segment's round every contender plays it in turn, so that the
// contenders set against each other ran within a fraction of a second.
void runSweeps(std::vector<Contender>& contenders, const bench::Programme& programme, const Options& options)
{
    // The times of this pass are dropped, but the true peak and loudness it measures stay in the
    // contender for the report. Measuring here keeps that cost out of the counted rounds.
    for (auto& contender : contenders) // settings arrive, caches fill, the output is measured
        bench::runPass(contender, programme, options.blockSize, bench::wholeProgramme(programme, options.blockSize), true);
    const auto segments = segmentsOf(programme, options);
    // Runs on from one sweep to the next, so that the order keeps turning instead of starting over
    // with each sweep.
    int round = 0;
    for (int sweep = 0; sweep < options.sweeps; ++sweep)
    {
        for (const auto& segment : segments)
        {
            // Whatever the order within a round, each contender gains one pass from it, so the
            // same index in two contenders' passes means the same round. ratiosOf and sweepTotals
            // depend on this.
            for (const auto i : orderOfRound(contenders.size(), round++))
                contenders[i].passes.push_back(bench::runPass(contenders[i], programme, options.blockSize, segment, false));
        }
        // On stderr, so that the report on stdout can be redirected without it.
        std::fprintf(stderr, "sweep %d of %d done\n", sweep + 1, options.sweeps);
    }
}

// Counts whole blocks alone, as the passes play no others. It is the divisor for all figures per
// second of audio, so it has to match what a sweep plays.
double processedSeconds(const bench::Programme& programme, const Options& options)
{
    return static_cast<double>(bench::wholeProgramme(programme, options.blockSize).count
                               * static_cast<size_t>(options.blockSize))
           / options.sampleRate;
}

// The rounds of each sweep added up: one pass over the whole programme.
std::vector<bench::PassTimes> sweepTotals(const Contender& contender, size_t roundsPerSweep)
{
    // `roundsPerSweep` must be the number of segments runSweeps used. With 19, passes 0 to 18 go
    // into the first total and 19 to 37 into the second.
    std::vector<bench::PassTimes> sweeps;
    for (size_t r = 0; r < contender.passes.size(); ++r)
    {
        if (r % roundsPerSweep == 0)
            sweeps.push_back({ 0.0, 0.0, std::vector<double>(contender.stages.size(), 0.0) });
        const auto& pass = contender.passes[r];
        auto& total = sweeps.back();
        total.threadCpuSeconds += pass.threadCpuSeconds;
        total.wallSeconds += pass.wallSeconds;
        for (size_t s = 0; s < pass.stageSeconds.size(); ++s)
            total.stageSeconds[s] += pass.stageSeconds[s];
    }
    return sweeps;
}

// Pairs the entries by index, so both lists must hold the same rounds, or the same sweeps, in the
// same order. The ratio is of thread CPU time, not of wall time.
std::vector<double> ratiosOf(const std::vector<bench::PassTimes>& a, const std::vector<bench::PassTimes>& b)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < a.size() && r < b.size(); ++r)
        ratios.push_back(a[r].threadCpuSeconds / b[r].threadCpuSeconds);
    return ratios;
}

// The contenders, and which of their times are set against which.
struct LineUp
{
    // The pairs below hold indices into this list, so contenders may be appended but not reordered
    // or removed once a ratio has been noted.
    std::vector<Contender> contenders;
    std::vector<std::pair<size_t, size_t>> ratios; // numerator, denominator
};

// Prints everything to stdout and writes the CSV if asked. It reads the passes without a lock, so
// the audio thread must have been joined first.
void report(const LineUp& lineUp, const std::vector<SettingLine>& settings, const bench::Programme& programme,
            const Options& options, const std::string& loadBefore)
{
    const auto& contenders = lineUp.contenders;
    // The programme itself, measured as the contenders' outputs are.
    Contender inputLoudness;
    // This contender has no stages, so what gets measured is the programme unchanged, over the
    // same whole blocks.
    bench::runPass(inputLoudness, programme, options.blockSize, bench::wholeProgramme(programme, options.blockSize), true);

    const double audioSeconds = processedSeconds(programme, options);
    std::ostringstream sources;
    for (const auto& s : programme.sources)
        sources << (sources.tellp() > 0 ? ", " : "") << s;

    std::printf("Hosted comparison, JUCE %d.%d.%d hosting classes\n", JUCE_MAJOR_VERSION, JUCE_MINOR_VERSION,
                JUCE_BUILDNUMBER);
    std::printf("  audio   %.1f s of real mixes at %.0f Hz stereo (%s), decoded once%s\n", audioSeconds,
                options.sampleRate, sources.str().c_str(),
                options.sampleRate != 44100.0 ? ", resampled from 44.1 kHz by libsoxr" : "");
    std::printf("  input   %.2f LUFS integrated, %.2f dBTP (libebur128)\n", inputLoudness.outputLoudnessLufs,
                inputLoudness.outputTruePeakDb);
    // Worked out again from the same programme and options as in runSweeps, which gives the same
    // count.
    const size_t roundsPerSweep = segmentsOf(programme, options).size();
    std::printf("  blocks  %d samples; after one warm-up pass, %d counted sweeps over the programme, each in %zu rounds\n"
                "          of about %.0f s in which the contenders take turns, their order changing every round\n",
                options.blockSize, options.sweeps, roundsPerSweep, options.segmentSeconds);
    std::printf("  timing  CPU time of the one (normal-priority) thread that runs every block, per second of audio\n");
    std::printf("  machine %s, %u hardware threads; load average %s before, %s after\n",
                firstLineOf("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
                loadBefore.c_str(), loadAverage().c_str());

    std::printf("\nSettings (as each plug-in reads them back; a line repeated for a later contender is left out)\n");
    std::set<std::string> printed;
    // The contender is left out of the key: ours at 12 channels repeats the stage, setting and
    // value of the stereo run and is skipped, while the LV2 build has another stage name and gets
    // its own line.
    for (const auto& s : settings)
        if (printed.insert(s.stage + "|" + s.setting + "|" + s.readBack).second)
            std::printf("  %-32s %-18s %-22s -> %-10s %s\n", s.contender.c_str(), s.stage.c_str(), s.setting.c_str(),
                    s.readBack.c_str(), s.meaning.c_str());

    std::printf("\n%-52s %-28s %9s %8s %8s %8s %8s\n", "contender", "CPU ms per s of audio", "realtime", "latency",
                "out TP", "out I", "wall/cpu");
    std::printf("%-52s %-28s %9s %8s %8s %8s %8s\n", "", "median [min - max]", "(median)", "samples", "dBTP", "LUFS",
                "median");
    for (const auto& c : contenders)
    {
        const auto sweeps = sweepTotals(c, roundsPerSweep);
        std::vector<double> cpuMs, wallOverCpu;
        for (const auto& sweep : sweeps)
        {
            // CPU time of 0.9 s for 180 s of audio gives 5 ms per second, which the realtime
            // column turns into 1000 / 5 = 200x.
            cpuMs.push_back(1000.0 * sweep.threadCpuSeconds / audioSeconds);
            // Close to 1 when the thread ran nearly undisturbed; time spent waiting or preempted
            // pushes it up.
            wallOverCpu.push_back(sweep.wallSeconds / sweep.threadCpuSeconds);
        }
        const auto cpu = summarise(cpuMs);
        // The stages run in series, so their delays add up.
        int latency = 0;
        for (const auto& stage : c.stages)
            latency += stage->latencySamples();
        std::printf("%-52s %-28s %8.0fx %8d %8.2f %8s %8.3f\n", c.name.c_str(), medianAndRange(cpu, "%.3f").c_str(),
                    1000.0 / cpu.median, latency, c.outputTruePeakDb,
                    c.channels == 2 ? formatted("%.2f", c.outputLoudnessLufs).c_str() : "-",
                    summarise(wallOverCpu).median);
        // A single stage would only repeat the line above with a share of 100 %.
        if (c.stages.size() < 2)
            continue;
        for (size_t s = 0; s < c.stages.size(); ++s)
        {
            std::vector<double> shares, ms;
            for (const auto& pass : sweeps)
            {
                // The shares are parts of the summed stage times, which come from the steady
                // clock. The stages' milliseconds therefore need not add up to the contender's CPU
                // figure.
                const double inStages =
                    std::accumulate(pass.stageSeconds.begin(), pass.stageSeconds.end(), 0.0);
                shares.push_back(100.0 * pass.stageSeconds[s] / inStages);
                ms.push_back(1000.0 * pass.stageSeconds[s] / audioSeconds);
            }
            std::printf("    %-48s %-28s share %s %%, latency %d\n", c.stages[s]->name().c_str(),
                        medianAndRange(summarise(ms), "%.3f").c_str(), medianAndRange(summarise(shares), "%.1f").c_str(),
                        c.stages[s]->latencySamples());
        }
    }

    if (lineUp.ratios.empty())
        std::printf("\nNo ratios: only one side ran.\n");
    else
        std::printf("\n%-95s %-26s %s\n", "Ratios of CPU time", "per sweep: median [range]",
                    "per round: median [quartiles]");
    for (const auto& [numerator, denominator] : lineUp.ratios)
    {
        const auto& a = contenders[numerator];
        const auto& b = contenders[denominator];
        // The same ratio in two views: between whole sweeps, where a disturbance is spread over
        // the total, and between single rounds, whose quartiles leave outliers aside.
        const auto bySweep = summarise(ratiosOf(sweepTotals(a, roundsPerSweep), sweepTotals(b, roundsPerSweep)));
        const auto byRound = quartiles(ratiosOf(a.passes, b.passes));
        std::printf("  %-50s / %-40s %-26s %.3f [%.3f - %.3f]\n", a.name.c_str(), b.name.c_str(),
                    medianAndRange(bySweep, "%.3f").c_str(), byRound.median, byRound.minimum, byRound.maximum);
    }
    if (std::any_of(contenders.begin(), contenders.end(), [](const Contender& c) { return c.channels != 2; }))
        std::printf("\nThe peers are stereo plug-ins with no wider layout: 12 channels (7.1.4) are ours alone, each\n"
                    "channel pair playing the stereo programme from a different point. Their true peak includes the\n"
                    "LFE, which bypasses the stages and is held at the ceiling sample by sample only.\n");

    if (! options.csvPath.empty())
    {
        std::ofstream csv(options.csvPath);
        csv << "round,contender,stage,seconds\n";
        for (const auto& c : contenders)
            for (size_t r = 0; r < c.passes.size(); ++r)
            {
                // The names contain commas, as in "Default, TP 2x", and so need the quotes. This
                // row is CPU time, the stage rows after it steady-clock time, and the round number
                // runs on across sweeps.
                csv << r << ",\"" << c.name << "\",thread cpu," << c.passes[r].threadCpuSeconds << "\n";
                for (size_t s = 0; s < c.stages.size(); ++s)
                    csv << r << ",\"" << c.name << "\",\"" << c.stages[s]->name() << "\"," << c.passes[r].stageSeconds[s] << "\n";
            }
    }
}

// Loads the contenders the options ask for and notes which pairs to compare. The order of the add
// calls is the order of the report's table and of the first round; that of the compare calls is
// the order of the ratios.
LineUp lineUpFor(const Options& options, std::vector<SettingLine>& settings)
{
    LineUp lineUp;
    constexpr size_t none = std::numeric_limits<size_t>::max();
    // Takes a function instead of a finished contender, so that a plug-in nobody asked for isn't
    // loaded and can't fail the run by not being installed.
    const auto add = [&](bool wanted, auto&& make) {
        if (! wanted)
            return none;
        lineUp.contenders.push_back(make());
        return lineUp.contenders.size() - 1;
    };
    // Drops a pair when either side was left out, so the list below can name all pairs whatever
    // the options.
    const auto compare = [&](size_t numerator, size_t denominator) {
        if (numerator != none && denominator != none)
            lineUp.ratios.emplace_back(numerator, denominator);
    };
    const bool ours = options.only != "theirs";
    const bool peers = options.only != "ours";
    const bool variants = options.variants;
    const bool wide = variants && options.wide;
    using test::HostedFormat;

    const auto oursDefault = add(ours, [&] { return oursHosted(HostedFormat::vst3, "2x", options, 2, settings); });
    const auto theirsOn = add(peers, [&] { return theirs(true, options, settings); });
    const auto ours4x = add(ours && variants, [&] { return oursHosted(HostedFormat::vst3, "4x", options, 2, settings); });
    const auto oursOff = add(ours && variants, [&] { return oursHosted(HostedFormat::vst3, "OFF", options, 2, settings); });
    const auto oursLv2 = add(ours && variants, [&] { return oursHosted(HostedFormat::lv2, "2x", options, 2, settings); });
    const auto chainAlone = add(ours && variants, [&] { return oursChainAlone(options, 2); });
    const auto theirsOff = add(peers && variants, [&] { return theirs(false, options, settings); });
    const auto oursWide = add(ours && wide, [&] { return oursHosted(HostedFormat::vst3, "2x", options, 12, settings); });
    const auto chainWide = add(ours && wide, [&] { return oursChainAlone(options, 12); });

    compare(oursDefault, theirsOn);
    compare(ours4x, theirsOn);
    compare(oursOff, theirsOff);
    compare(oursDefault, theirsOff); // the peers' limiter at its own default, true peak off
    compare(oursLv2, theirsOn);
    compare(chainAlone, theirsOn);
    compare(chainAlone, oursDefault); // what the host, the wrapper and the processor add
    // Twelve channels are six pairs, so a ratio of 6 would mean the same cost per pair as in
    // stereo.
    compare(oursWide, oursDefault);
    compare(chainWide, oursWide);
    return lineUp;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app(usage, "keldra_hosted_comparison");
    // Has to stand before the options, as CLI11 applies these defaults to those added afterwards.
    app.option_defaults()->always_capture_default();
    app.add_option("--block", options.blockSize, "Host block size in samples")->check(CLI::IsMember({ 128, 512, 1024 }));
    app.add_option("--rate", options.sampleRate, "Sample rate; 44100 plays the mixes as they are")
        ->check(CLI::IsMember({ 44100.0, 48000.0 }));
    app.add_option("--seconds", options.seconds, "Seconds of real mixes: the songs in name order, the last one cut short")
        ->check(CLI::Range(5.0, 1800.0));
    app.add_option("--sweeps", options.sweeps, "Counted passes over the whole programme")->check(CLI::Range(1, 100));
    app.add_option("--segment", options.segmentSeconds, "Seconds of audio in a round, played by each contender in turn")
        ->check(CLI::Range(1.0, 1800.0));
    app.add_option("--mix", options.mixes, "A mix by file name, instead of the first songs (repeatable)");
    // The leading "!" makes the flag store false when it is given, so `variants` stays true
    // without it.
    app.add_flag("!--no-variants", options.variants, "Only ours at Default against the peers with true peak on");
    app.add_flag("!--no-wide", options.wide, "Leave out the 12-channel runs");
    app.add_option("--only", options.only, "Run only one side (for a profiler)")->check(CLI::IsMember({ "ours", "theirs" }));
    app.add_option("--csv", options.csvPath, "Write every pass's times to this file");
    // Returns from main by itself on --help or a bad argument, before the framework starts or a
    // plug-in is loaded.
    CLI11_PARSE(app, argc, argv);

    // Declared ahead of the line-up so that it is destroyed after it: the plug-in instances need
    // the framework until they are gone.
    juce::ScopedJuceInitialiser_GUI framework;
    const std::string loadBefore = loadAverage();

    const auto programme = loadProgramme(options);
    // Also guarantees at least one whole block, without which the segment count and the seconds of
    // audio would be zero and serve as divisors.
    if (programme.frames() < static_cast<size_t>(options.blockSize))
    {
        std::fprintf(stderr, "no real mixes found: install hyperrogue-music\n");
        return 2;
    }

    std::vector<SettingLine> settings;
    LineUp lineUp;
    try
    {
        lineUp = lineUpFor(options, settings);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }

    // The blocks run on a thread of their own, as in a host, while this
    // thread serves the framework's messages.
    std::thread audio([&] {
        runSweeps(lineUp.contenders, programme, options);
        // Ends the dispatch loop the main thread is waiting in; without it the program would not
        // get to the report.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // The passes are written on the audio thread, so the report may read them only after this.
    audio.join();

    report(lineUp, settings, programme, options, loadBefore);
    return 0;
}

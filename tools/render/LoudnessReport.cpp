#include "LoudnessReport.h"

#include "FigureText.h"
#include "RenderOptions.h"
#include "ReportJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace keldra::render
{
namespace
{
int measurementChannel(juce::AudioChannelSet::ChannelType type)
{
    using T = juce::AudioChannelSet::ChannelType;
    switch (type)
    {
        case T::left: return EBUR128_Mp030;
        case T::right: return EBUR128_Mm030;
        case T::centre: return EBUR128_Mp000;
        case T::LFE:
        case T::LFE2: return EBUR128_UNUSED;
        case T::leftSurround: return EBUR128_Mp110;
        case T::rightSurround: return EBUR128_Mm110;
        case T::leftSurroundSide: return EBUR128_Mp090;
        case T::rightSurroundSide: return EBUR128_Mm090;
        case T::leftSurroundRear: return EBUR128_Mp135;
        case T::rightSurroundRear: return EBUR128_Mm135;
        case T::topFrontLeft: return EBUR128_Up030;
        case T::topFrontRight: return EBUR128_Um030;
        case T::topSideLeft: return EBUR128_Up090;
        case T::topSideRight: return EBUR128_Um090;
        case T::topRearLeft: return EBUR128_Up135;
        case T::topRearRight: return EBUR128_Um135;
        default: return EBUR128_Mp000; // discrete channels: unweighted
    }
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

nlohmann::json figure(double value)
{
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json targetJson(const TargetOutcome& t)
{
    nlohmann::json attempts = nlohmann::json::array();
    for (const auto& a : t.attempts)
    {
        const auto gain = splitOutputGain(a.gainDb);
        attempts.push_back({ { "trimDb", gain.trimDb },
                             { "attenuationDb", gain.attenuationDb },
                             { "integratedLufs", figure(a.integratedLufs) } });
    }
    const auto chosen = splitOutputGain(t.gainDb);
    return { { "lufs", t.targetLufs },
             { "trimDb", chosen.trimDb },
             { "attenuationDb", chosen.attenuationDb },
             { "renders", t.attempts.size() },
             { "attempts", attempts } };
}

nlohmann::json stagesJson(const StageSummary& s)
{
    nlohmann::json offsets = nullptr;
    if (s.handoffActive)
    {
        offsets = nlohmann::json::object();
        offsets["deq"] = meterNumber<nlohmann::json>(s.handoffOffsetsDb[0]);
        offsets["comp"] = meterNumber<nlohmann::json>(s.handoffOffsetsDb[1]);
        offsets["lim"] = meterNumber<nlohmann::json>(s.handoffOffsetsDb[2]);
    }
    return {
        { "deqLargestCutDb", meterNumber<nlohmann::json>(s.deqLargestCutDb) },
        { "deqLargestBoostDb", meterNumber<nlohmann::json>(s.deqLargestBoostDb) },
        { "autoLevelLargestGainDb", meterNumber<nlohmann::json>(s.autoLevelLargestGainDb) },
        { "compLargestReductionDb", meterNumber<nlohmann::json>(s.compLargestReductionDb) },
        { "limLargestReductionDb", meterNumber<nlohmann::json>(s.limLargestReductionDb) },
        { "safeClipLargestDb", meterNumber<nlohmann::json>(s.safeClipLargestDb) },
        { "handoffActive", s.handoffActive },
        { "handoffOffsetsDb", offsets },
        { "blocks", s.blocks },
    };
}

std::string decibels(float value, bool signedValue = false)
{
    char text[32];
    std::snprintf(text, sizeof(text), signedValue ? "%+.1f dB" : "%.1f dB", static_cast<double>(value));
    return text;
}

nlohmann::json optionalText(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}
} // namespace

LoudnessMeasurement::LoudnessMeasurement(const juce::AudioChannelSet& layout, double sampleRate)
    : channels(static_cast<unsigned>(layout.size()))
{
    state = ebur128_init(channels, static_cast<unsigned long>(std::lround(sampleRate)),
                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        throw RenderError { exitRuntimeError, "cannot start the loudness measurement" };
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel(state, c, measurementChannel(layout.getTypeOfChannel(static_cast<int>(c))));
}

LoudnessMeasurement::~LoudnessMeasurement() { ebur128_destroy(&state); }

void LoudnessMeasurement::add(const float* interleaved, size_t frames)
{
    if (frames > 0)
        ebur128_add_frames_float(state, interleaved, frames);
}

double LoudnessMeasurement::integratedLufs() const
{
    double loudness = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return loudness;
}

double LoudnessMeasurement::truePeakDbtp() const
{
    double peak = 0.0;
    for (unsigned c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak(state, c, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double LoudnessMeasurement::loudnessRangeLu() const
{
    double range = 0.0;
    if (ebur128_loudness_range(state, &range) != EBUR128_SUCCESS || ! std::isfinite(integratedLufs()))
        return -std::numeric_limits<double>::infinity();
    return range;
}

double peakToLoudnessRatioDb(const SignalFigures& figures)
{
    return figures.truePeakDbtp - figures.integratedLufs;
}

SignalFigures signalFigures(const std::string& file, const LoudnessMeasurement& measurement)
{
    return { file, measurement.integratedLufs(), measurement.truePeakDbtp(), measurement.loudnessRangeLu() };
}

std::string targetText(const TargetOutcome& t)
{
    const auto chosen = splitOutputGain(t.gainDb);
    char text[160];
    std::snprintf(text, sizeof(text), "target %.1f LUFS: output trim %+.1f dB%s, found in %zu render%s",
                  t.targetLufs, chosen.trimDb,
                  chosen.attenuationDb > 0.0 ? (" and " + figureText(chosen.attenuationDb, "dB") + " of attenuation after the processor").c_str() : "",
                  t.attempts.size(), t.attempts.size() == 1 ? "" : "s");
    return text;
}

void printTextReport(std::ostream& out, const RenderReport& r)
{
    const auto inputName = r.input.file.empty() ? std::string("(demo programme)") : r.input.file;
    char line[256];
    out << "keldra-render: " << inputName << " -> " << r.output.file << '\n';
    std::snprintf(line, sizeof(line), "  %d channel%s (%s), %.0f Hz, %.3f s (%lld frames), %s %s\n", r.channels,
                  r.channels == 1 ? "" : "s", r.layout.c_str(), r.sampleRate,
                  static_cast<double>(r.frames) / r.sampleRate, static_cast<long long>(r.frames),
                  r.container.c_str(), r.sampleFormat.c_str());
    out << line;
    if (r.inputCutShort)
        out << "  input cut short: it ends before its header says; rendered what it holds\n";
    out << "  block " << r.blockSize << ", latency removed " << r.latencySamples << " samples\n";
    if (r.stateFile)
        out << "  state " << *r.stateFile << '\n';
    if (r.preset)
        out << "  preset " << *r.preset << '\n';
    if (! r.parameters.empty())
    {
        out << "  set";
        for (size_t i = 0; i < r.parameters.size(); ++i)
            out << (i > 0 ? ", " : " ") << r.parameters[i].id << " = " << r.parameters[i].text;
        out << '\n';
    }
    std::snprintf(line, sizeof(line), "           %-14s %-10s %-12s %s\n", "integrated", "range", "true peak", "PLR");
    out << line;
    for (const auto* figures : { &r.input, &r.output })
    {
        std::snprintf(line, sizeof(line), "  %-8s %-14s %-10s %-12s %s\n", figures == &r.input ? "input" : "output",
                      figureText(figures->integratedLufs, "LUFS").c_str(),
                      measuredText(figures->loudnessRangeLu, "LU").c_str(),
                      figureText(figures->truePeakDbtp, "dBTP").c_str(),
                      measuredText(peakToLoudnessRatioDb(*figures), "dB").c_str());
        out << line;
    }
    if (r.target)
        out << "  " << targetText(*r.target) << '\n';

    const auto& s = r.stages;
    out << "  largest gain changes over " << s.blocks << " blocks\n";
    out << "    dynamic EQ   cut " << decibels(s.deqLargestCutDb) << ", boost " << decibels(s.deqLargestBoostDb) << '\n';
    out << "    auto level   " << decibels(s.autoLevelLargestGainDb, true) << '\n';
    out << "    compressor   " << decibels(s.compLargestReductionDb) << " reduction\n";
    out << "    limiter      " << decibels(s.limLargestReductionDb) << " reduction, safe clip "
        << decibels(s.safeClipLargestDb) << '\n';
    if (s.handoffActive)
        out << "    handoff      offsets " << decibels(s.handoffOffsetsDb[0], true) << " dynamic EQ, "
            << decibels(s.handoffOffsetsDb[1], true) << " compressor, " << decibels(s.handoffOffsetsDb[2], true)
            << " limiter\n";
    if (r.metersFile)
        out << "  meters " << *r.metersFile << '\n';
    if (r.plotFile)
        out << "  plot " << *r.plotFile << '\n';
}

std::string jsonReport(const RenderReport& r) { return reportObject(r).dump(2); }

nlohmann::json reportObject(const RenderReport& r)
{
    nlohmann::json parameters = nlohmann::json::object();
    for (const auto& p : r.parameters)
        parameters[p.id] = { { "value", finiteOr(p.value, 0.0) }, { "text", p.text } };

    const nlohmann::json report = {
        { "input",
          { { "file", r.input.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.input.file) },
            { "integratedLufs", figure(r.input.integratedLufs) },
            { "loudnessRangeLu", figure(r.input.loudnessRangeLu) },
            { "truePeakDbtp", figure(r.input.truePeakDbtp) },
            { "peakToLoudnessRatioDb", figure(peakToLoudnessRatioDb(r.input)) },
            { "cutShort", r.inputCutShort } } },
        { "output",
          { { "file", r.output.file },
            { "integratedLufs", figure(r.output.integratedLufs) },
            { "loudnessRangeLu", figure(r.output.loudnessRangeLu) },
            { "truePeakDbtp", figure(r.output.truePeakDbtp) },
            { "peakToLoudnessRatioDb", figure(peakToLoudnessRatioDb(r.output)) },
            { "container", r.container },
            { "sampleFormat", r.sampleFormat } } },
        { "demo", r.input.file.empty() },
        { "channels", r.channels },
        { "layout", r.layout },
        { "sampleRate", r.sampleRate },
        { "frames", r.frames },
        { "durationSeconds", static_cast<double>(r.frames) / r.sampleRate },
        { "latencySamples", r.latencySamples },
        { "blockSize", r.blockSize },
        { "preset", optionalText(r.preset) },
        { "stateFile", optionalText(r.stateFile) },
        { "parameters", parameters },
        { "stages", stagesJson(r.stages) },
        { "metersFile", optionalText(r.metersFile) },
        { "plotFile", optionalText(r.plotFile) },
        { "target", r.target ? targetJson(*r.target) : nlohmann::json(nullptr) },
    };
    return report;
}

} // namespace keldra::render

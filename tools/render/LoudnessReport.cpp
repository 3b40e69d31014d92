/*
 * Turns a finished RenderReport into text for a stream or into one JSON object; apart from the
 * peak-to-loudness ratio, a duration and small counts, it derives no figures. The text side starts
 * in printTextReport, which writes its lines in order and hands the table and the delivery section
 * to their own printers. The JSON side starts in jsonReport, which dumps what reportObject
 * assembles from the smaller builders. The two sides treat gaps differently: the text leaves out a
 * line for an absent option, while the JSON keeps the key and sets it to null.
 */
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
// For values that must stay numbers in the JSON; a figure that may be unmeasurable goes through
// figure() and becomes null instead.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// JSON has no infinity, and silence measures as -inf. Converting here puts the null into the
// object itself, so code that reads the object before it is dumped sees it too.
nlohmann::json figure(double value)
{
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Each attempt's gain is split by the same function as the chosen one, so the trims and
// attenuations in the list compare directly with those at the top level.
nlohmann::json targetJson(const TargetOutcome& t)
{
    // Starts as an explicit array: a default json value is null, and an empty list of attempts
    // would then be written as null rather than [].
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

// Expects handoffOffsetsDb in the order dynamic EQ, compressor, limiter; the keys below are tied
// to those positions.
nlohmann::json stagesJson(const StageSummary& s)
{
    // Stays null without an active handoff, so that a reader can tell "no handoff" from a handoff
    // whose offsets are all 0.
    nlohmann::json offsets = nullptr;
    if (s.handoffActive)
    {
        offsets = nlohmann::json::object();
        offsets["deq"] = meterNumber<nlohmann::json>(s.handoffOffsetsDb[0]);
        offsets["comp"] = meterNumber<nlohmann::json>(s.handoffOffsetsDb[1]);
        offsets["lim"] = meterNumber<nlohmann::json>(s.handoffOffsetsDb[2]);
    }
    // The meters are floats. Widened directly, 0.1f would appear as 0.10000000149011612;
    // meterNumber gives 0.1.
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

// One decimal, with a plus sign only on request: 3.46 gives "3.5 dB", or "+3.5 dB" when signed.
// Values that can go either way ask for the sign; cuts and reductions are magnitudes and do not.
std::string decibels(float value, bool signedValue = false)
{
    char text[32];
    std::snprintf(text, sizeof(text), signedValue ? "%+.1f dB" : "%.1f dB", static_cast<double>(value));
    return text;
}

// Null for an absent option, so the key is present in every report.
nlohmann::json optionalText(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json writtenJson(const SignalFigures& figures, bool decoded)
{
    auto object = figuresObject(figures);
    object["decoded"] = decoded;
    return object;
}
} // namespace

// The attenuation is mentioned only when it is above 0 dB; otherwise the trim alone describes the
// gain.
std::string targetText(const TargetOutcome& t)
{
    const auto chosen = splitOutputGain(t.gainDb);
    char text[160];
    // The joined attenuation text is a temporary string that lives until the end of this full
    // expression, just long enough for snprintf to read it. Storing its c_str() in a variable
    // first would leave a dangling pointer.
    std::snprintf(text, sizeof(text), "target %.1f LUFS: output trim %+.1f dB%s, found in %zu render%s",
                  t.targetLufs, chosen.trimDb,
                  chosen.attenuationDb > 0.0 ? (" and " + figureText(chosen.attenuationDb, "dB") + " of attenuation after the processor").c_str() : "",
                  t.attempts.size(), t.attempts.size() == 1 ? "" : "s");
    return text;
}

// The heading's indent of eleven characters equals what a row puts before its first figure: two
// spaces, the label padded to eight, and one space. Change the label width and the indent
// together, and likewise the column widths in both formats.
void printFiguresTable(std::ostream& out, const RenderReport& r)
{
    char line[256];
    std::snprintf(line, sizeof(line), "           %-14s %-10s %-12s %s\n", "integrated", "range", "true peak", "PLR");
    out << line;
    // Rows share the heading's buffer, so each must reach the stream before the next one is
    // formatted.
    const auto row = [&](const char* label, const SignalFigures& figures) {
        std::snprintf(line, sizeof(line), "  %-8s %-14s %-10s %-12s %s\n", label,
                      figureText(figures.integratedLufs, "LUFS").c_str(), measuredText(figures.loudnessRangeLu, "LU").c_str(),
                      formattedNumber(figures.truePeakDbtp, "%.2f dBTP", "-inf dBTP").c_str(),
                      measuredText(peakToLoudnessRatioDb(figures), "dB").c_str());
        out << line;
    };
    row("input", r.input);
    row("output", r.output);
    // The third row appears only when the file was read back, and its label tells whether a lossy
    // container had to be decoded for it.
    if (r.written)
        row(r.writtenDecoded ? "decoded" : "written", *r.written);
}

void printDelivery(std::ostream& out, const DeliveryReport& d)
{
    out << "  delivery " << d.verdict.profile << ": " << (d.verdict.passed() ? "passes" : "fails") << " on the written file\n";
    for (const auto& rule : d.verdict.rules)
        out << "    " << rule.label << " " << rule.measuredText << ", " << (rule.passed ? "pass" : "FAIL") << " ("
            << rule.limitText << ")\n";
    out << "    limiter ceiling " << formattedNumber(d.ceilingDb, "%.2f dBFS");
    // The first round is the starting point, so three rounds read "in 2 rounds" and two read "in 1
    // round". The size test also guarantees that front() exists.
    if (d.rounds.size() > 1)
        out << ", lowered from " << formattedNumber(d.rounds.front().ceilingDb, "%.2f dBFS") << " in "
            << d.rounds.size() - 1 << " round" << (d.rounds.size() == 2 ? "" : "s") << " (true peak "
            << formattedNumber(d.rounds.front().truePeakDbtp, "%.2f dBTP") << " at first)";
    out << ", " << d.renders << " render" << (d.renders == 1 ? "" : "s") << " in all\n";
}

void printTextReport(std::ostream& out, const RenderReport& r)
{
    const auto inputName = r.input.file.empty() ? std::string("(demo programme)") : r.input.file;
    char line[256];
    out << "keldra-render: " << inputName << " -> " << r.output.file << '\n';
    // The frame count is converted to double before dividing: 72000 frames at 48000 Hz give 1.500
    // s, where the rate must not be 0. The long long cast matches %lld whatever type std::int64_t
    // is on the platform.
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
        // The separator comes before each entry, a space for the first and a comma after that, so
        // the list needs no trimming at its end.
        for (size_t i = 0; i < r.parameters.size(); ++i)
            out << (i > 0 ? ", " : " ") << r.parameters[i].id << " = " << r.parameters[i].text;
        out << '\n';
    }
    // An exact comparison is enough, since without resampling both fields hold the same rate.
    if (r.sourceSampleRate != r.sampleRate)
        out << "  resampled from " << formattedNumber(r.sourceSampleRate, "%.0f Hz") << " (libsoxr, very high quality)\n";
    printFiguresTable(out, r);
    if (r.target)
        out << "  " << targetText(*r.target) << '\n';
    if (r.delivery)
        printDelivery(out, *r.delivery);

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

// The measured value is a number or null for programs to read, while the limit is the same text
// that printDelivery shows.
nlohmann::json verdictObject(const DeliveryVerdict& verdict)
{
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& r : verdict.rules)
        rules.push_back({ { "rule", r.rule }, { "measured", figure(r.measured) }, { "limit", r.limitText }, { "passed", r.passed } });
    return { { "profile", verdict.profile }, { "passed", verdict.passed() }, { "rules", rules } };
}

// Extends the verdict's object, so profile, passed and rules sit beside the ceiling and the rounds
// rather than one level down. The outer "renders" is the total; each round carries its own count.
nlohmann::json deliveryObject(const DeliveryReport& d)
{
    nlohmann::json rounds = nlohmann::json::array();
    for (const auto& round : d.rounds)
        rounds.push_back({ { "ceilingDb", round.ceilingDb },
                           { "truePeakDbtp", figure(round.truePeakDbtp) },
                           { "renders", round.renders } });
    auto object = verdictObject(d.verdict);
    object["ceilingDb"] = d.ceilingDb;
    object["renders"] = d.renders;
    object["rounds"] = rounds;
    return object;
}

// Input, output and written file all pass through here and so share the same keys; callers add
// their own to the returned object. The ratio is derived on the spot: a true peak of -1 dBTP at
// -14 LUFS gives 13 dB, and null when either is unmeasurable.
nlohmann::json figuresObject(const SignalFigures& f)
{
    return { { "file", f.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(f.file) },
             { "integratedLufs", figure(f.integratedLufs) },
             { "loudnessRangeLu", figure(f.loudnessRangeLu) },
             { "truePeakDbtp", figure(f.truePeakDbtp) },
             { "peakToLoudnessRatioDb", figure(peakToLoudnessRatioDb(f)) },
             { "maximumMomentaryLufs", figure(f.maximumMomentaryLufs) },
             { "maximumShortTermLufs", figure(f.maximumShortTermLufs) },
             { "samplePeakDbfs", figure(f.samplePeakDbfs) },
             { "clippedRuns", f.clippedRuns },
             { "longestClippedRun", f.longestClippedRun } };
}

std::string jsonReport(const RenderReport& r) { return reportObject(r).dump(2); }

nlohmann::json reportObject(const RenderReport& r)
{
    // An explicit object, so that a render without settings reports {} and not null. Entries are
    // keyed by ID, so a repeated ID would keep its last value.
    nlohmann::json parameters = nlohmann::json::object();
    for (const auto& p : r.parameters)
        parameters[p.id] = { { "value", finiteOr(p.value, 0.0) }, { "text", p.text } };

    auto input = figuresObject(r.input);
    input["cutShort"] = r.inputCutShort;
    auto output = figuresObject(r.output);
    output["container"] = r.container;
    output["sampleFormat"] = r.sampleFormat;
    // nlohmann::json reads a braced list as an object only while every entry is a pair that starts
    // with a string. One entry of another shape would turn the whole report into an array.
    const nlohmann::json report = {
        { "input", input },
        { "output", output },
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
        { "sourceSampleRate", r.sourceSampleRate },
        { "written", r.written ? writtenJson(*r.written, r.writtenDecoded) : nlohmann::json(nullptr) },
        { "delivery", r.delivery ? deliveryObject(*r.delivery) : nlohmann::json(nullptr) },
    };
    return report;
}

} // namespace keldra::render

/*
 * Describes the free LV2 chain as data: four plug-ins in the order the audio runs through them,
 * each with a role, a URI and the port values to set. The comparison loads them by URI and sets
 * each port by its symbol, from text, then lists what the plug-in reads back. Values are therefore
 * strings in the unit of the port concerned, and the last field of a setting is the note printed
 * beside it in the report.
 */
#include "hosts/PeerChain.h"

#include <cmath>
#include <cstdio>

namespace keldra::bench
{
namespace
{
// The LSP plug-ins take levels as linear gains.
std::string gainOfDb(double db)
{
    char text[32];
    // -18 dB becomes 10^(-0.9), written "0.125893", and 0 dB becomes "1".
    std::snprintf(text, sizeof(text), "%.6g", std::pow(10.0, db / 20.0));
    return text;
}
} // namespace

// The argument changes the limiter's `truepeak` port and its note, nothing else. Units differ
// between the plug-ins: the first two take levels through gainOfDb and release times in
// milliseconds, the limiter takes its ceiling in dB and its release in seconds.
std::vector<PeerPlugin> peerChain(bool truePeak)
{
    return {
        { "dynamics", "http://lsp-plug.in/plugins/lv2/dyna_processor_stereo",
          {
              { "shpm", "12 dB/oct", "side chain hears the band around 250 Hz (DEQ Frequency)" },
              { "shpf", "125", "" },
              { "slpm", "12 dB/oct", "" },
              { "slpf", "500", "" },
              { "atd", "5", "attack 5 ms (DEQ Attack)" },
              { "rtd", "400", "release 400 ms (DEQ Static Release)" },
              { "pe0", "1", "one curve point at -18 dB (DEQ Threshold), hard knee (DEQ Knee 0)" },
              { "tl0", gainOfDb(-18.0), "" },
              { "gl0", gainOfDb(-18.0), "" },
              { "kn0", gainOfDb(0.0), "" },
              { "hlr", "1.5", "gentle reduction above the point (DEQ Gain Change -1.5 dB)" },
          } },
        { "compressor", "http://lsp-plug.in/plugins/lv2/compressor_stereo",
          {
              { "cm", "Down", "downward, feed-forward, linked on the mid signal (Stereo Link 100 %)" },
              { "sct", "Feed-forward", "" },
              { "scs", "Middle", "" },
              { "scm", "RMS", "RMS detector, its default (Comp Crest 3 lies between peak and RMS)" },
              { "shpm", "12 dB/oct", "side-chain high-pass at 90 Hz (Comp Sidechain HPF)" },
              { "shpf", "90", "" },
              { "al", gainOfDb(-18.0), "threshold -18 dB (Comp Threshold)" },
              { "cr", "1.5", "ratio 1.5:1 (Comp Ratio)" },
              { "kn", gainOfDb(-6.0), "knee 6 dB (Comp Knee)" },
              { "at", "12", "attack 12 ms (Comp Attack)" },
              { "rt", "400", "release 400 ms (Comp Release)" },
              { "mk", gainOfDb(0.0), "no make-up" },
          } },
        { "true-peak limiter", "http://gareus.org/oss/lv2/dpl#stereo",
          {
              { "gain", "0", "no input gain" },
              { "threshold", "-1", "ceiling -1 dBFS (Lim Ceiling); its look-ahead is fixed" },
              { "release", "0.15", "release 150 ms (Lim Static Release)" },
              { "truepeak", truePeak ? "1" : "0", truePeak ? "true peak on" : "true peak off" },
          } },
        { "loudness meter", "http://gareus.org/oss/lv2/meters#EBUr128", {} },
    };
}

} // namespace keldra::bench

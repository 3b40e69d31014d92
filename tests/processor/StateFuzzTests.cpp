/*
 * Builds three saved states, damages copies of them at random and feeds the results to one
 * processor. Before a damaged copy is restored, a separate reading of its bytes judges whether it
 * should be accepted, and that verdict picks the check: a refused document must leave the saved
 * state equal to the baseline, an accepted one must survive a slot switch with parameters in
 * range. One seeded generator drives the choice of document and its damage. The baseline has to be
 * back in place before the next round, or the comparison for refused documents loses its meaning.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace keldra::test
{

namespace
{
using Bytes = std::vector<char>;

Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// Needs at least 8 bytes, which rulesAccept checks first. The length is a little-endian number at
// offset 4, copied out with memcpy because a char buffer promises no alignment for a uint32.
juce::uint32 statedLength(const Bytes& data)
{
    juce::uint32 length = 0;
    std::memcpy(&length, data.data() + 4, 4);
    return juce::ByteOrder::swapIfBigEndian(length);
}

void setStatedLength(Bytes& data, juce::uint32 length)
{
    // An earlier truncation can leave less than a full header; such data stays as it is.
    if (data.size() < 8)
        return;
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian(length);
    std::memcpy(data.data() + 4, &littleEndian, 4);
}

// The acceptance rules, judged from the bytes: more than 8 of them, the
// magic, a positive stated length cut to what is there, XML, the root tag.
bool rulesAccept(const Bytes& data)
{
    if (data.size() <= 8 || std::memcmp(data.data(), "VC2!", 4) != 0)
        return false;
    // Read as signed, so 0x80000000 and 0xffffffff turn negative and are refused, while 0x7fffffff
    // stays positive and is cut: 100 bytes of data then give 92 bytes of text.
    const auto stated = static_cast<juce::int32>(statedLength(data));
    if (stated <= 0)
        return false;
    const auto used = std::min(static_cast<size_t>(stated), data.size() - 8);
    const auto xml = juce::parseXML(juce::String::fromUTF8(data.data() + 8, static_cast<int>(used)));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase("PARAMETERS");
}

// No entry holds a double quote, so putting one between an attribute's quotes cannot end the value
// early. 1e400 is beyond a double, 1e30 still fits a float, and the last entry is not valid UTF-8.
const char* const hostileValues[] = { "nan", "NaN", "1e30", "-1e30", "inf", "-inf", "1e400", "abc", "",
                                      "-0", "0x7f", " 3 ", "1e-45", "99999999999", "0.5.5", "\xff\xfe" };

class Mutator
{
public:
    explicit Mutator(unsigned seed) : rng(seed) {}

    // n must be at least 1, since an empty range is undefined for the distribution. Callers guard
    // against empty data or add 1 to its size.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // One to three mutations of one base document; returns what was done.
    std::string mutate(Bytes& data, const std::vector<Bytes>& bases)
    {
        std::string done;
        // Steps build on each other, so a later one may meet data already emptied or cut inside
        // its header.
        for (int steps = 1 + below(3); steps > 0; --steps)
        {
            switch (below(6))
            {
                case 0: flipBytes(data); done += "flip "; break;
                case 1: truncate(data); done += "truncate "; break;
                case 2: splice(data, bases[static_cast<size_t>(below(static_cast<int>(bases.size())))]); done += "splice "; break;
                case 3: case 4: hostileAttributeValues(data); done += "values "; break;
                default: restateLength(data); done += "length "; break;
            }
        }
        return done;
    }

private:
    void flipBytes(Bytes& data)
    {
        if (data.empty())
            return;
        // The mask runs from 1 to 255, never 0, so a single hit always changes its byte.
        for (int n = 1 + below(6); n > 0; --n)
            data[static_cast<size_t>(below(static_cast<int>(data.size())))] ^= static_cast<char>(1 + below(255));
    }

    void truncate(Bytes& data) { data.resize(static_cast<size_t>(below(static_cast<int>(data.size()) + 1))); }

    // A piece of another document dropped in somewhere, the stated length
    // sometimes corrected to cover it.
    void splice(Bytes& data, const Bytes& other)
    {
        const int from = below(static_cast<int>(other.size()));
        // from is below other.size(), so at least one byte remains and the piece ends inside
        // other: with 1000 bytes and from at 900, length is 1 to 100.
        const int length = 1 + below(std::min(300, static_cast<int>(other.size()) - from));
        const int at = below(static_cast<int>(data.size()) + 1);
        data.insert(data.begin() + at, other.begin() + from, other.begin() + from + length);
        // A whole document is 8 header bytes, the text and a closing zero, hence size minus 9. The
        // max keeps shorter data from wrapping round to a huge unsigned length.
        if (below(2) == 0)
            setStatedLength(data, static_cast<juce::uint32>(std::max<size_t>(data.size(), 9) - 9));
    }

    // Attribute values replaced by text no parameter can take, the header
    // then rewritten so that the document still parses.
    void hostileAttributeValues(Bytes& data)
    {
        if (data.size() <= 9)
            return;
        std::string text(data.begin() + 8, data.end() - 1);
        for (int n = 1 + below(4); n > 0; --n)
        {
            // Collected again on each pass because a replacement of another length shifts the
            // offsets behind it. In a="3" the match is at 1, the value starts at 3 and its closing
            // quote is at 4.
            std::vector<size_t> starts;
            for (auto at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 2))
                starts.push_back(at + 2);
            if (starts.empty())
                break;
            const auto start = starts[static_cast<size_t>(below(static_cast<int>(starts.size())))];
            const auto end = text.find('"', start);
            // Earlier damage can remove the closing quote. Replacing stops there, but the document
            // is still rebuilt with what was changed so far.
            if (end == std::string::npos)
                break;
            text.replace(start, end - start, hostileValues[below(static_cast<int>(std::size(hostileValues)))]);
        }
        Bytes rebuilt(data.begin(), data.begin() + 8);
        rebuilt.insert(rebuilt.end(), text.begin(), text.end());
        rebuilt.push_back('\0');
        setStatedLength(rebuilt, static_cast<juce::uint32>(text.size()));
        data.swap(rebuilt);
    }

    void restateLength(Bytes& data)
    {
        // Zero and the two values with the top bit set must be refused; data.size() and 0x7fffffff
        // claim more than follows the header and get cut.
        const juce::uint32 choices[] = { 0u,          1u,          static_cast<juce::uint32>(data.size()),
                                         0x7fffffffu, 0x80000000u, 0xffffffffu,
                                         static_cast<juce::uint32>(below(static_cast<int>(data.size()) + 1)) };
        setStatedLength(data, choices[below(static_cast<int>(std::size(choices)))]);
    }

    std::mt19937 rng;
};
} // namespace

// Mutated saved documents: nothing crashes, no parameter ever leaves its
// range (also after switching slots and letting the message thread run), and
// whatever the rules reject leaves the instance exactly as it was.
TEST(SavedStateFuzz, MutatedDocumentsNeverCrashNorLeaveAParameterOutOfRange)
{
    std::vector<Bytes> bases;
    {
        auto fresh = makeProcessor(juce::AudioChannelSet::stereo());
        bases.push_back(bytesOf(saveState(*fresh)));

        auto slots = makeProcessor(juce::AudioChannelSet::stereo());
        std::mt19937 rng(77);
        randomiseParameters(*slots, rng);
        slots->getABState().select(slots->getValueTreeState(), 1);
        randomiseParameters(*slots, rng);
        slots->setUiExpanded(true);
        bases.push_back(bytesOf(saveState(*slots)));

        auto preset = makeProcessor(juce::AudioChannelSet::stereo());
        choosePreset(*preset, 8);
        bases.push_back(bytesOf(saveState(*preset)));
    }

    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    // A reference into bases, so nothing may be added to bases after this point. This document has
    // both slots filled with different values.
    const auto& baseline = bases[1];
    const auto restoreBaseline = [&] { processor->setStateInformation(baseline.data(), static_cast<int>(baseline.size())); };
    restoreBaseline();
    // Saved again after restoring, so later comparisons set like against like and do not rely on a
    // restore and save reproducing the input bytes.
    const auto baselineSaved = saveState(*processor);

    Mutator mutator(20240611u);
    int accepted = 0, rejected = 0;
    constexpr int iterations = 3000;
    for (int i = 0; i < iterations; ++i)
    {
        auto data = bases[static_cast<size_t>(mutator.below(static_cast<int>(bases.size())))];
        const auto mutation = mutator.mutate(data, bases);
        const bool acceptable = rulesAccept(data);

        // An exactly sized copy, so a read past the end is a read past the allocation.
        const auto exact = std::make_unique<char[]>(std::max<size_t>(data.size(), 1));
        std::copy(data.begin(), data.end(), exact.get());
        processor->setStateInformation(exact.get(), static_cast<int>(data.size()));

        const auto describe = [&] { return "iteration " + std::to_string(i) + ": " + mutation; };
        // Checked before the verdict is looked at, so it covers refused documents too.
        if (const auto fault = firstParameterOutOfRange(*processor); ! fault.empty())
        {
            ADD_FAILURE() << describe() << "restored " << fault;
            return;
        }

        if (! acceptable)
        {
            ++rejected;
            if (saveState(*processor) != baselineSaved)
            {
                ADD_FAILURE() << describe() << "rejected data changed the instance";
                return;
            }
            continue;
        }

        ++accepted;
        auto& slots = processor->getABState();
        // Switching brings in the values the document stored for the other slot, which the check
        // above has not seen.
        slots.select(processor->getValueTreeState(), 1 - slots.getCurrent());
        processor->handleUpdateNowIfNeeded();
        processor->timerCallback();
        // Repeated so that an update timerCallback may have left pending also runs before the
        // ranges are checked.
        processor->handleUpdateNowIfNeeded();
        if (const auto fault = firstParameterOutOfRange(*processor); ! fault.empty())
        {
            ADD_FAILURE() << describe() << "after switching slots " << fault;
            return;
        }
        // Accepted data and the switch changed the instance; refused data was just shown not to,
        // so that branch can skip this.
        restoreBaseline();
    }

    // The mutations must reach both sides of the rules to mean anything.
    EXPECT_GT(accepted, iterations / 10);
    EXPECT_GT(rejected, iterations / 10);
}

} // namespace keldra::test

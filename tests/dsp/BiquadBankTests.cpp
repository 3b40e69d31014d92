#include "dsp/BiquadBank.h"
#include "dsp/BiquadLanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::Biquad;
using vmkd::BiquadBank;

// Every channel count a bank takes, each channel with its own design and its
// own running state, through runs of every length against each channel's own
// Biquad: a lane that differs from the scalar recurrence in any operation, a
// mixed-up lane or group, a frame lost at the edge of the four-frame steps or
// a state not handed on shows as a sample that differs in some bit.
TEST(BiquadBank, EveryLaneGivesBitForBitWhatItsChannelsBiquadGives)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> white(0.0f, 0.5f);
    std::uniform_int_distribution<int> runLength(0, 11);

    for (int channels = 1; channels <= vmkd::maxChannels; ++channels)
    {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        std::vector<Biquad> reference(static_cast<size_t>(channels)), banked;
        for (int c = 0; c < channels; ++c)
        {
            const double rate = 48000.0;
            auto& f = reference[static_cast<size_t>(c)];
            vmkd::setCoefficients(f, c % 3 == 0   ? vmkd::designBandPass(200.0 + 900.0 * c, rate, 0.7 + 0.3 * c)
                                     : c % 3 == 1 ? vmkd::designLowPass(60.0 + 150.0 * c, rate)
                                                  : vmkd::designHighPass(30.0 + 40.0 * c, rate));
            f.s1 = 0.01f * static_cast<float>(c);
            f.s2 = -0.02f * static_cast<float>(c);
        }
        banked = reference;

        std::vector<std::vector<float>> expected(static_cast<size_t>(channels)), actual;
        float* out[vmkd::maxChannels] = {};
        const float* in[vmkd::maxChannels] = {};
        for (int run = 0; run < 40; ++run)
        {
            const int n = runLength(rng);
            for (auto& channel : expected)
            {
                channel.resize(static_cast<size_t>(n));
                for (auto& s : channel)
                    s = white(rng);
            }
            actual = expected;

            for (int c = 0; c < channels; ++c)
                for (auto& s : expected[static_cast<size_t>(c)])
                    s = reference[static_cast<size_t>(c)].process(s);

            // In place, as the stages run it, from states stored by the last run.
            BiquadBank bank;
            bank.load(banked, channels);
            for (int c = 0; c < channels; ++c)
                in[c] = out[c] = actual[static_cast<size_t>(c)].data();
            std::vector<int> seen;
            const auto note = [&](int i) { seen.push_back(i); };
            switch (BiquadBank::groupsFor(channels))
            {
                case 1: bank.run<1>(in, out, n, note); break;
                case 2: bank.run<2>(in, out, n, note); break;
                default: bank.run<3>(in, out, n, note); break;
            }
            bank.store(banked);

            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(std::memcmp(actual[static_cast<size_t>(c)].data(), expected[static_cast<size_t>(c)].data(),
                                      sizeof(float) * static_cast<size_t>(n)),
                          0)
                    << "channel " << c << ", run " << run << " of " << n << " frames";
            std::vector<int> inOrder(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                inOrder[static_cast<size_t>(i)] = i;
            ASSERT_EQ(seen, inOrder) << "every frame reported once, in order";
        }
        for (int c = 0; c < channels; ++c)
        {
            EXPECT_EQ(banked[static_cast<size_t>(c)].s1, reference[static_cast<size_t>(c)].s1);
            EXPECT_EQ(banked[static_cast<size_t>(c)].s2, reference[static_cast<size_t>(c)].s2);
        }
    }
}
} // namespace

namespace
{
using vmkd::BiquadLanes;
using vmkd::FourFloats;

// The filters a set of lanes is loaded from, each with its own design and
// running state, kept apart in memory and out of lane order, as stages hold
// them inside their own structures.
struct ScatteredFilters
{
    std::vector<Biquad> storage;
    std::vector<Biquad*> lanes;

    explicit ScatteredFilters(int count) : storage(static_cast<size_t>(2 * count))
    {
        for (int k = 0; k < count; ++k)
        {
            Biquad& f = storage[static_cast<size_t>(2 * (count - 1 - k))];
            vmkd::setCoefficients(f, k % 2 == 0 ? vmkd::designHighPass(40.0 + 70.0 * k, 44100.0)
                                                : vmkd::designBandPass(500.0 + 1300.0 * k, 44100.0, 1.2));
            f.s1 = 0.03f * static_cast<float>(k + 1);
            f.s2 = -0.01f * static_cast<float>(k + 1);
            lanes.push_back(&f);
        }
    }
};

// Loaded from pointers to the filters, or from the filters in a row; each
// way, every lane is stepped against its own Biquad: a lane that differs in
// any operation, a mixed-up lane, a state not handed back, or an idle lane
// that does not stay silent shows as a differing bit.
TEST(BiquadLanes, EveryLaneStepsBitForBitAsItsOwnBiquadAndHandsItsStateBack)
{
    enum class Loaded { throughPointers, inARow };
    for (const Loaded loaded : { Loaded::throughPointers, Loaded::inARow })
        for (int lanes = 1; lanes <= BiquadLanes::width; ++lanes)
        {
            SCOPED_TRACE(testing::Message() << lanes << " lanes, "
                                            << (loaded == Loaded::inARow ? "in a row" : "through pointers"));
            ScatteredFilters filters(lanes);
            std::vector<Biquad> row(static_cast<size_t>(lanes));
            for (int k = 0; k < lanes; ++k)
                row[static_cast<size_t>(k)] = *filters.lanes[static_cast<size_t>(k)];
            std::vector<Biquad> reference = row;

            BiquadLanes banked = loaded == Loaded::inARow ? BiquadLanes::of(row.data(), lanes)
                                                          : BiquadLanes::of(filters.lanes.data(), lanes);
            std::mt19937 rng(static_cast<unsigned>(11 + lanes));
            std::normal_distribution<float> white(0.0f, 0.5f);
            float input[BiquadLanes::width][1] = {};
            const float* rows[BiquadLanes::width] = { input[0], input[1], input[2], input[3] };
            for (int i = 0; i < 200; ++i)
            {
                for (int k = 0; k < lanes; ++k)
                    input[k][0] = white(rng);
                const FourFloats y = banked.step(vmkd::laneInputs(rows, 0, lanes));
                const float out[BiquadLanes::width] = { vmkd::laneOf<0>(y), vmkd::laneOf<1>(y), vmkd::laneOf<2>(y),
                                                        vmkd::laneOf<3>(y) };
                for (int k = 0; k < BiquadLanes::width; ++k)
                {
                    const float expected = k < lanes ? reference[static_cast<size_t>(k)].process(input[k][0]) : 0.0f;
                    ASSERT_EQ(std::memcmp(&out[k], &expected, sizeof(float)), 0) << "lane " << k << ", frame " << i;
                }
            }

            if (loaded == Loaded::inARow)
                banked.storeState(row.data(), lanes);
            else
            {
                banked.storeState(filters.lanes.data(), lanes);
                for (int k = 0; k < lanes; ++k)
                    row[static_cast<size_t>(k)] = *filters.lanes[static_cast<size_t>(k)];
            }
            for (int k = 0; k < lanes; ++k)
            {
                EXPECT_EQ(row[static_cast<size_t>(k)].s1, reference[static_cast<size_t>(k)].s1) << "lane " << k;
                EXPECT_EQ(row[static_cast<size_t>(k)].s2, reference[static_cast<size_t>(k)].s2) << "lane " << k;
                EXPECT_EQ(row[static_cast<size_t>(k)].b0, reference[static_cast<size_t>(k)].b0) << "lane " << k;
            }
        }
}
} // namespace

} // namespace keldra::test

#include "dsp/BiquadBank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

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

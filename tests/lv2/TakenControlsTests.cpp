/*
 * Checks the text record of control values both ways: what is formatted must parse back equal, and
 * hand-written records with broken or unknown entries must yield just their readable part. NaN
 * stands for a control never taken, in the parsed values and in the expected ones alike.
 */
#include "lv2/TakenControls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keldra::test
{
namespace
{
using lv2::formatTakenControls;
using lv2::noneTaken;
using lv2::parseTakenControls;
using lv2::TakenValues;

// NaN never equals itself, so two untaken controls need the second test to match.
bool sameValues(const TakenValues& a, const TakenValues& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (! (a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}
} // namespace

// Every float reads back as itself, and a control never taken stays untaken.
TEST(TakenControls, ReadBackExactlyWhatWasTaken)
{
    auto taken = noneTaken();
    taken[vmkd::pDeqFreq] = 868.16f;
    taken[vmkd::pLimCeiling] = -1.54999995f;
    // Written with six fixed decimals, this would read back as zero.
    taken[vmkd::pCompRatio] = 1.0e-7f;
    taken[vmkd::pPreset] = 12.0f;
    taken[vmkd::pLevelMatch] = -0.0f;
    EXPECT_TRUE(sameValues(parseTakenControls(formatTakenControls(taken)), taken));
    EXPECT_TRUE(sameValues(parseTakenControls(formatTakenControls(noneTaken())), noneTaken()));
}

// A record from elsewhere (another build, a damaged session) is read for
// what it clearly says; the rest counts as never taken.
TEST(TakenControls, SkipWhatDoesNotRead)
{
    struct Case
    {
        const char* text;
        float deqFreq;
    };
    // A number must read to its end: "6x0" gives nothing, not 6. With a repeated name the later
    // entry wins, here 700.
    for (const auto& c : { Case { "deqFreq=600", 600.0f }, Case { "deqFreq=600 unknown=3", 600.0f },
                           Case { "unknown=3 deqFreq=600 ", 600.0f }, Case { "deqFreq=", NAN },
                           Case { "deqFreq=6x0", NAN }, Case { "deqFreq=nan", NAN }, Case { "deqFreq=inf", NAN },
                           Case { "deqFreq", NAN }, Case { "=600", NAN }, Case { "", NAN },
                           Case { "deqFreq=600 deqFreq=700", 700.0f } })
    {
        SCOPED_TRACE(c.text);
        const auto taken = parseTakenControls(c.text);
        if (std::isnan(c.deqFreq))
        {
            EXPECT_TRUE(std::isnan(taken[vmkd::pDeqFreq]));
        }
        else
        {
            EXPECT_EQ(taken[vmkd::pDeqFreq], c.deqFreq);
        }
        // No entry may spill into another control: "unknown=3" leaves every other one untaken.
        for (size_t i = 0; i < taken.size(); ++i)
            EXPECT_TRUE(i == vmkd::pDeqFreq || std::isnan(taken[i])) << i;
    }
}

} // namespace keldra::test

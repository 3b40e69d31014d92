/*
 * Takes saved states apart as bytes and XML, edits them and feeds them back to check what a
 * restore accepts, clamps or refuses, and checks how the two A/B slots switch and copy. In most
 * restore tests arrangeSlots fills a source processor, saveState turns it into a block, documentOf
 * opens that as XML for editing, wrap packs it again, and expectSameState compares the restored
 * processor with the source. The processors are built inside the tests, so nothing carries over
 * from one test to the next. Where a preset is involved, handleUpdateNowIfNeeded and timerCallback
 * run after the restore, because a pending preset load or the preset watch could still change the
 * values.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace keldra::test
{

namespace
{
// Both are values of the "preset" parameter. The factory presets take 0 to 11, as the round trip
// over them counts, so 12 is the first index after them and has no factory settings to load.
constexpr int classical = 8;
constexpr int custom = 12;

keldra::ABState& slotsOf(VelmoraKeldraProcessor& processor) { return processor.getABState(); }

// The value tree goes along because a switch moves parameters as well as the slot index: it stores
// the live settings in the slot being left and writes those of the slot being entered.
void selectSlot(VelmoraKeldraProcessor& processor, int slot)
{
    processor.getABState().select(processor.getValueTreeState(), slot);
}

// The saved form read by hand: 4 bytes "VC2!", the text length little-endian,
// the text, one zero byte.
std::unique_ptr<juce::XmlElement> documentOf(const juce::MemoryBlock& block)
{
    // Unsigned, so that a length byte above 127 is not sign-extended when it is shifted into place
    // below.
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    // Nine bytes is the least the form can have: 4 of magic, 4 of length and the closing zero. The
    // size is tested first so that memcmp and the length bytes stay inside the block.
    if (block.getSize() < 9 || std::memcmp(bytes, "VC2!", 4) != 0)
        return nullptr;
    // The lowest byte comes first: a text of 300 bytes is stored as 44, 1, 0, 0, which gives 44 +
    // (1 << 8) = 300.
    const auto length = static_cast<size_t>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24));
    // Stricter than the restore itself, which puts up with a wrong length or a lacking zero. Here
    // the size must match exactly, so 300 bytes of text need a block of 309.
    if (length + 9 != block.getSize() || bytes[block.getSize() - 1] != 0)
        return nullptr;
    // Malformed XML also gives null, so a null result means either a wrong wrapping or an
    // unreadable text. Callers assert on it before they use the document.
    return juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(bytes) + 8, static_cast<int>(length)));
}

juce::MemoryBlock wrap(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    // The framework writes the header, so the length fits the edited text and a restore that fails
    // is down to the document and not to its wrapping.
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

// A header with any magic and length in front of any bytes.
juce::MemoryBlock withHeader(const char* magic, juce::uint32 length, const void* text, size_t textSize)
{
    // Takes the four characters without the literal's own terminating zero. The length is not
    // compared with textSize, so a caller can make the two disagree; a closing zero is there only
    // if the caller counts it in textSize.
    juce::MemoryBlock block(magic, 4);
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian(length);
    block.append(&littleEndian, 4);
    block.append(text, textSize);
    return block;
}

std::string textOf(const juce::MemoryBlock& block)
{
    // Leaves out the 8 header bytes and the closing zero, so a block of 309 bytes gives 300
    // characters. The block must hold at least 9 bytes, or the unsigned subtraction wraps round to
    // a huge count.
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

// Two settings in the slots, one of them current, and a view flag.
void arrangeSlots(VelmoraKeldraProcessor& processor, unsigned seed, bool endOnB, bool expanded)
{
    // Expects an instance that is on A with B still empty. The first random settings belong to A,
    // the first switch copies them to B, and the second settings, drawn from the same running
    // generator, then change B alone. On an instance already on B the switch would do nothing and
    // both sets would land in one slot.
    std::mt19937 rng(seed);
    randomiseParameters(processor, rng);
    selectSlot(processor, 1);
    randomiseParameters(processor, rng);
    // Going back to A stores the second settings in B and brings the first ones back as the live
    // values. Without it the instance stays on B with the second settings live.
    if (! endOnB)
        selectSlot(processor, 0);
    processor.setUiExpanded(expanded);
}

// Compares values exactly, with no tolerance: a float that went through the saved text has to come
// back as the same float.
void expectSameState(VelmoraKeldraProcessor& restored, VelmoraKeldraProcessor& original)
{
    const auto& restoredParameters = hostParameters(restored);
    const auto& originalParameters = hostParameters(original);
    // The loop indexes both lists with one counter, so a difference in size has to end the
    // comparison here. The assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(restoredParameters.size(), originalParameters.size());
    for (int i = 0; i < restoredParameters.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(originalParameters[i])->paramID;
        EXPECT_EQ(restoredParameters[i]->getValue(), originalParameters[i]->getValue()) << id;
        // The tree keeps its own plain copy of the value, so it is checked apart from the
        // parameter's normalised one; either could be stale while the other is right.
        EXPECT_EQ(plainValue(restored, id.toRawUTF8()), plainValue(original, id.toRawUTF8())) << id;
    }
    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_EQ(slotsOf(restored).isFilled(slot), slotsOf(original).isFilled(slot)) << "slot " << slot;
        EXPECT_EQ(slotsOf(restored).getSlot(slot), slotsOf(original).getSlot(slot)) << "slot " << slot;
    }
    EXPECT_EQ(slotsOf(restored).getCurrent(), slotsOf(original).getCurrent());
    EXPECT_EQ(restored.isUiExpanded(), original.isUiExpanded());
}
} // namespace

TEST(SavedState, FreshInstanceSavesParametersSlotAAndTheViewFlag)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    const auto saved = saveState(*processor);

    const auto xml = documentOf(saved);
    ASSERT_NE(xml, nullptr) << "not the VC2! form";
    const auto text = textOf(saved);
    // With a start position of 0, rfind can match only at the very beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "single-line form";

    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    ASSERT_GT(xml->getNumAttributes(), 0);
    EXPECT_EQ(xml->getAttributeName(xml->getNumAttributes() - 1), "uiExpanded");
    EXPECT_EQ(xml->getStringAttribute("uiExpanded"), "0");

    // 49 parameters, one PARAM element for each, followed by the single AB element at index 49.
    ASSERT_EQ(xml->getNumChildElements(), 50);
    for (int i = 0; i < 49; ++i)
    {
        const auto* param = xml->getChildElement(i);
        ASSERT_TRUE(param->hasTagName("PARAM"));
        const auto id = param->getStringAttribute("id");
        // PARAM elements hold plain values, such as a frequency in Hz, while the slots further
        // down hold normalised ones. The parsed double is narrowed to float because the parameter
        // is a float.
        EXPECT_EQ(static_cast<float>(param->getDoubleAttribute("value")), plainValue(*processor, id.toRawUTF8())) << id;
    }

    const auto* ab = xml->getChildElement(49);
    ASSERT_TRUE(ab->hasTagName("AB"));
    EXPECT_EQ(ab->getStringAttribute("active"), "0");
    ASSERT_EQ(ab->getNumChildElements(), 2);

    const auto* a = ab->getChildElement(0);
    const auto* b = ab->getChildElement(1);
    ASSERT_TRUE(a->hasTagName("SLOT") && b->hasTagName("SLOT"));
    EXPECT_EQ(a->getAttributeName(0), "index");
    EXPECT_EQ(a->getStringAttribute("index"), "0");
    EXPECT_EQ(a->getAttributeName(1), "valid");
    EXPECT_EQ(a->getStringAttribute("valid"), "1");
    EXPECT_EQ(b->getStringAttribute("index"), "1");
    EXPECT_EQ(b->getStringAttribute("valid"), "0");
    // An empty slot is written with its index and valid flag alone, without any parameter values.
    EXPECT_EQ(b->getNumAttributes(), 2);

    // Slot A: every parameter but "bypass", in host order, normalised.
    ASSERT_EQ(a->getNumAttributes(), 2 + 48);
    // Starts after "index" and "valid" and moves on only for parameters that a slot holds.
    // Skipping "bypass" without counting it keeps the attribute position in step with the host
    // order.
    int attribute = 2;
    for (auto* parameter : hostParameters(*processor))
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID;
        if (id == "bypass")
            continue;
        EXPECT_EQ(a->getAttributeName(attribute), id);
        EXPECT_EQ(static_cast<float>(a->getDoubleAttribute(id)), parameter->getValue()) << id;
        ++attribute;
    }
    EXPECT_FALSE(a->hasAttribute("bypass"));
}

TEST(SavedState, RoundTripReproducesEveryFactoryPreset)
{
    for (int preset = 0; preset < 12; ++preset)
    {
        SCOPED_TRACE(preset);
        auto source = makeProcessor(juce::AudioChannelSet::stereo());
        choosePreset(*source, preset);
        // Gives the preset watch its turn before saving. If the loaded values did not match the
        // preset, it would select "Custom" here and the check of the preset index below would
        // fail.
        source->timerCallback();
        const auto saved = saveState(*source);

        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        // The target starts with random values, on slot B and with the view expanded, while the
        // source is on A and collapsed. A part that the restore left alone would therefore show.
        arrangeSlots(*restored, 500u + static_cast<unsigned>(preset), true, true);
        restoreState(*restored, saved);
        restored->handleUpdateNowIfNeeded();
        restored->timerCallback();

        expectSameState(*restored, *source);
        EXPECT_EQ(presetIndex(*restored), preset);
        // Saving again must give the same bytes, which also covers the order and the number format
        // of the document.
        EXPECT_EQ(saveState(*restored), saved);
    }
}

// Random settings in both slots; the instance restored into holds other
// settings, the other slot and the other view flag, so everything must move.
TEST(SavedState, RoundTripReproducesRandomSettingsBothSlotsAndTheViewFlag)
{
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE(seed);
        // Seeds 1 to 6 reach all four combinations: 1 and 5 give A collapsed, 2 and 4 B collapsed,
        // 3 A expanded and 6 B expanded.
        const bool endOnB = seed % 2 == 0;
        const bool expanded = seed % 3 == 0;
        auto source = makeProcessor(juce::AudioChannelSet::stereo());
        arrangeSlots(*source, seed, endOnB, expanded);
        const auto saved = saveState(*source);

        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        // Seeds 101 to 106 do not overlap the source's 1 to 6, so the target holds settings of its
        // own.
        arrangeSlots(*restored, seed + 100, ! endOnB, ! expanded);
        restoreState(*restored, saved);
        // The restore's own "preset" change is no longer pending: the
        // message thread finds nothing to load over the restored values.
        restored->handleUpdateNowIfNeeded();

        expectSameState(*restored, *source);
        EXPECT_EQ(saveState(*restored), saved);
    }
}

// "Classical" stays selected while controls the watch ignores are changed;
// loading it again after the restore would undo them.
TEST(SavedState, RestoreKeepsSavedValuesOverTheSelectedPreset)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    choosePreset(*source, classical);
    for (const char* id : { "alOn", "deqTune", "deqPost" })
        setParameter(*source, id, 1.0f);
    setParameter(*source, "alTarget", -10.0f);
    setParameter(*source, "alRange", 5.0f);
    source->timerCallback();
    // The test depends on this: had the watch moved on to "Custom", there would be no preset left
    // whose loading could overwrite the changed controls.
    ASSERT_EQ(presetIndex(*source), classical);
    const auto saved = saveState(*source);

    auto restored = makeProcessor(juce::AudioChannelSet::stereo());
    restoreState(*restored, saved);
    // A preset load left pending by the restore would run here and put Classical's own values
    // back, which the comparison below would catch.
    restored->handleUpdateNowIfNeeded();
    restored->timerCallback();

    expectSameState(*restored, *source);
    EXPECT_EQ(presetIndex(*restored), classical);
}

TEST(SavedState, DocumentSavedOnBWithCustomRestoresBLitAndEveryValue)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    choosePreset(*source, classical);
    // B starts as a copy of A, so it holds Classical until the new ratio makes it differ. The
    // timer then finds that the values no longer match the preset and selects "Custom".
    selectSlot(*source, 1);
    setParameter(*source, "compRatio", 3.0f);
    source->timerCallback();
    source->handleUpdateNowIfNeeded();
    ASSERT_EQ(presetIndex(*source), custom);
    const auto saved = saveState(*source);

    auto restored = makeProcessor(juce::AudioChannelSet::stereo());
    // Another preset on slot A, so the slot, the preset index and the values all have to come from
    // the document.
    choosePreset(*restored, 3);
    restoreState(*restored, saved);
    restored->handleUpdateNowIfNeeded();
    restored->timerCallback();

    EXPECT_EQ(slotsOf(*restored).getCurrent(), 1);
    expectSameState(*restored, *source);
}

TEST(SavedState, RootTagIsComparedWithoutCase)
{
    const struct
    {
        const char* tag;
        bool accepted;
    } cases[] = { { "PARAMETERS", true }, { "parameters", true }, { "Parameters", true },
                  { "PARAMETER", false }, { "PARAM", false },     { "STATE", false } };

    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    arrangeSlots(*source, 7, true, true);
    const auto xml = documentOf(saveState(*source));
    ASSERT_NE(xml, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tag);
        // A copy for each case, so that one renamed root does not reach the next case.
        auto renamed = *xml;
        renamed.setTagName(c.tag);
        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        const auto before = saveState(*restored);

        restoreState(*restored, wrap(renamed));

        // An accepted document is applied whole, and the next save writes the tag in capitals
        // whatever the document used. A refused one must leave the saved bytes as they were.
        if (c.accepted)
        {
            expectSameState(*restored, *source);
            EXPECT_EQ(documentOf(saveState(*restored))->getTagName(), "PARAMETERS");
        }
        else
            EXPECT_EQ(saveState(*restored), before);
    }
}

TEST(SavedState, DocumentWithoutSlotsLeavesOnlySlotAFilledWithTheRestoredValues)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    arrangeSlots(*source, 11, false, false);
    auto xml = documentOf(saveState(*source));
    ASSERT_NE(xml, nullptr);
    // The second argument deletes the element as well as detaching it.
    xml->removeChildElement(xml->getChildByName("AB"), true);

    auto restored = makeProcessor(juce::AudioChannelSet::stereo());
    // Both slots are filled and B is current, so the restore has to empty B and go back to A.
    // Settings left over in either slot would fail the checks below.
    arrangeSlots(*restored, 12, true, true);
    restoreState(*restored, wrap(*xml));

    EXPECT_EQ(normalisedValues(*restored), normalisedValues(*source));
    EXPECT_EQ(slotsOf(*restored).getCurrent(), 0);
    EXPECT_TRUE(slotsOf(*restored).isFilled(0));
    EXPECT_FALSE(slotsOf(*restored).isFilled(1));
    EXPECT_EQ(slotsOf(*restored).getSlot(0), slotsOf(*source).getSlot(0));
    // The view flag is an attribute of the root, so it is still restored when the AB element is
    // gone.
    EXPECT_FALSE(restored->isUiExpanded());
}

// Whatever the rules reject leaves the instance exactly as it was, including
// the auto level target's following of the layout.
TEST(SavedState, RejectedDataChangesNothing)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    arrangeSlots(*source, 21, true, true);
    const auto good = saveState(*source);
    const auto text = textOf(good);
    const auto length = static_cast<juce::uint32>(text.size());
    // Points into "good", which has to outlive the table below; the blocks built from it hold
    // their own copies.
    const auto* bytes = static_cast<const char*>(good.getData());

    auto otherRoot = documentOf(good);
    otherRoot->setTagName("STATE");
    const std::string notXml = "this is not an XML document";
    const char zeros[6] = {};

    // Where the size is text.size() + 1, the string's own terminating zero serves as the closing
    // byte, so those blocks differ from the good one in the header alone. As a signed 32-bit
    // number 0xfffffff0 is -16, hence "negative length". The block cut in half keeps its full
    // stated length but has incomplete XML.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
    } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "cut inside the header", juce::MemoryBlock(bytes, 5) },
        { "header only", juce::MemoryBlock(bytes, 8) },
        { "wrong magic", withHeader("VC3!", length, text.data(), text.size() + 1) },
        { "magic in the wrong byte order", withHeader("!2CV", length, text.data(), text.size() + 1) },
        { "zero length", withHeader("VC2!", 0, text.data(), text.size() + 1) },
        { "negative length", withHeader("VC2!", 0xfffffff0u, text.data(), text.size() + 1) },
        { "cut inside the XML", juce::MemoryBlock(bytes, good.getSize() / 2) },
        { "length shorter than the XML", withHeader("VC2!", length / 2, text.data(), text.size() + 1) },
        { "not XML", withHeader("VC2!", static_cast<juce::uint32>(notXml.size()), notXml.data(), notXml.size()) },
        { "only zero bytes", withHeader("VC2!", sizeof(zeros), zeros, sizeof(zeros)) },
        { "another root tag", wrap(*otherRoot) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new instance for each case, so that damage done by one block cannot hide or cause a
        // failure in another.
        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        restored->timerCallback();
        arrangeSlots(*restored, 22, true, true);
        const auto before = saveState(*restored);

        restoreState(*restored, c.data);

        EXPECT_EQ(saveState(*restored), before);
        // Looks at the following through its effect: alTarget holds a random value until the
        // change to six channels and the next timer call set it to -18. A rejected block that had
        // ended the following would leave the random value in place.
        changeLayout(*restored, layoutForChannels(6));
        restored->timerCallback();
        EXPECT_FLOAT_EQ(plainValue(*restored, "alTarget"), -18.0f) << "the target stopped following the layout";
    }

    auto restored = makeProcessor(juce::AudioChannelSet::stereo());
    const auto before = saveState(*restored);
    // A null pointer with a size above zero, so a check of the size alone would not be enough to
    // refuse it.
    restored->setStateInformation(nullptr, 100);
    EXPECT_EQ(saveState(*restored), before);
}

// The stated length is cut to the data that is there, and anything after it is not read.
TEST(SavedState, StatedLengthIsCutToTheDataAndLimitsWhatIsRead)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    arrangeSlots(*source, 31, false, true);
    const auto good = saveState(*source);
    const auto text = textOf(good);
    // The stated length ends at the text, so the zero and the extra element lie beyond it. If they
    // were read too, there would be content after the root element.
    const std::string trailing = text + std::string(1, '\0') + "<junk/>";

    // The first length, 0x7fffffff, is the largest positive 32-bit number and far more than the
    // data, so reading has to stop at the end of the block. That block has no closing zero either.
    const juce::MemoryBlock cases[] = {
        withHeader("VC2!", 0x7fffffffu, text.data(), text.size()),
        withHeader("VC2!", static_cast<juce::uint32>(text.size()), trailing.data(), trailing.size()),
        withHeader("VC2!", static_cast<juce::uint32>(text.size()), text.data(), text.size()), // no closing zero
    };
    for (const auto& data : cases)
    {
        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        restoreState(*restored, data);
        expectSameState(*restored, *source);
    }
}

// Values come back clamped into range; a value that is no number at all
// ("nan") keeps the parameter where it was; the rest of the document applies.
TEST(SavedState, UnusableParameterValuesAreClampedOrKept)
{
    // Marks the cases in which the old value must stay. It differs from all the expected values in
    // the table, the largest of which is 2000.
    constexpr float keeps = 12345.0f;
    // Text that is no number counts as 0 and is then clamped, so the result depends on the range:
    // "abc" gives 200 for deqFreq, whose range begins there, but -0.1 for limCeiling, whose range
    // ends below 0. "1e400" is too large for a double, becomes infinite and ends at the upper
    // limit like "inf".
    const struct
    {
        const char* id;
        const char* text;
        float expected;
    } cases[] = {
        { "deqFreq", "abc", 200.0f },    { "deqFreq", "", 200.0f },       { "deqFreq", "1e30", 2000.0f },
        { "deqFreq", "1e400", 2000.0f }, { "deqFreq", "-inf", 200.0f },   { "deqFreq", "inf", 2000.0f },
        { "deqFreq", "nan", keeps },     { "compRatio", "-1e30", 1.0f },  { "limCeiling", "abc", -0.1f },
        { "compScHpf", "99", 3.0f },     { "preset", "-3", 0.0f },        { "preset", "nan", keeps },
        { "deqOn", "nan", keeps },       { "alTarget", "-1e30", -20.0f },
    };

    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    arrangeSlots(*source, 41, false, false);
    const auto document = documentOf(saveState(*source));
    ASSERT_NE(document, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " = \"" + c.text + "\"");
        auto xml = *document;
        auto* param = xml.getChildByAttribute("id", c.id);
        ASSERT_NE(param, nullptr);
        param->setAttribute("value", c.text);

        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        // Other settings than the source's, so that a kept value can be told from one taken out of
        // the document.
        arrangeSlots(*restored, 42, false, false);
        // Has to be read before the restore, since it is the expected result of the "nan" cases.
        const float before = plainValue(*restored, c.id);
        // Neither the message thread's update nor the timer runs after this, so the checks see
        // just what the restore itself wrote.
        restoreState(*restored, wrap(xml));

        // A value that is not a number fails both range comparisons in the helper, so a "nan" that
        // got through would be reported here as well.
        EXPECT_EQ(firstParameterOutOfRange(*restored), "");
        EXPECT_NEAR(plainValue(*restored, c.id), c.expected == keeps ? before : c.expected, 1.0e-4f);
        // One unusable entry must not stop the others: the remaining parameters have to match the
        // source, whether they come before or after it in the document.
        for (auto* parameter : hostParameters(*restored))
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID;
            if (id != c.id)
            {
                EXPECT_EQ(plainValue(*restored, id.toRawUTF8()), plainValue(*source, id.toRawUTF8())) << id;
            }
        }
    }
}

// A slot entry is whatever the document said; selecting the slot writes it
// clamped into 0..1, and text that is no number reads as 0.
TEST(SavedState, UnusableSlotValuesAreClampedWhenTheSlotIsSelected)
{
    // Slot values are normalised, so 0 stands for 200 Hz and 1 for 2000 Hz. "7" is cut to 1 and
    // gives 2000, "-0.5" is raised to 0 and gives 200. Unlike in a PARAM element, "nan" does not
    // keep the old value here but counts as 0.
    const struct
    {
        const char* text;
        float expectedHz;
    } cases[] = { { "abc", 200.0f }, { "nan", 200.0f }, { "1e30", 2000.0f }, { "inf", 2000.0f },
                  { "-inf", 200.0f }, { "-0.5", 200.0f }, { "7", 2000.0f }, { "1", 2000.0f } };

    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    // Ends on A with B filled. The restored instance is then on A, so selecting B is a real switch
    // that writes the edited entry; on B it would do nothing.
    arrangeSlots(*source, 51, false, false);
    const auto document = documentOf(saveState(*source));
    ASSERT_NE(document, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto xml = *document;
        auto* slotB = xml.getChildByName("AB")->getChildByAttribute("index", "1");
        ASSERT_NE(slotB, nullptr);
        slotB->setAttribute("deqFreq", c.text);

        auto restored = makeProcessor(juce::AudioChannelSet::stereo());
        restoreState(*restored, wrap(xml));
        selectSlot(*restored, 1);

        EXPECT_EQ(firstParameterOutOfRange(*restored), "");
        EXPECT_NEAR(plainValue(*restored, "deqFreq"), c.expectedHz, 1.0e-3f);
    }
}

TEST(SavedState, SlotsNeverCarryTheInternalBypass)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo());
    auto xml = documentOf(saveState(*source));
    ASSERT_NE(xml, nullptr);
    auto* slotB = xml->getChildByName("AB")->getChildByAttribute("index", "1");
    // B is empty in a new instance's document, so it has to be marked as filled before its values
    // count.
    slotB->setAttribute("valid", "1");
    slotB->setAttribute("bypass", "1");
    slotB->setAttribute("deqFreq", "1");

    auto restored = makeProcessor(juce::AudioChannelSet::stereo());
    restoreState(*restored, wrap(*xml));
    selectSlot(*restored, 1);

    // Shows that the slot really was applied. Without this, a bypass of 0 could simply mean that
    // nothing was written.
    EXPECT_FLOAT_EQ(plainValue(*restored, "deqFreq"), 2000.0f);
    EXPECT_FLOAT_EQ(plainValue(*restored, "bypass"), 0.0f);
}

TEST(ABSlots, FirstSwitchCopiesTheCurrentSlotAndChangesNothing)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    HostEventCounter events(*processor);

    selectSlot(*processor, 1);

    EXPECT_EQ(slotsOf(*processor).getCurrent(), 1);
    EXPECT_TRUE(slotsOf(*processor).isFilled(0));
    EXPECT_TRUE(slotsOf(*processor).isFilled(1));
    // An empty slot takes over the settings in use when it is first selected, so there is no
    // difference to write and the host hears nothing.
    EXPECT_EQ(slotsOf(*processor).getSlot(0), slotsOf(*processor).getSlot(1));
    EXPECT_TRUE(events.changedParameters.empty());
}

TEST(ABSlots, SwitchingBringsBackEachSlotsSettingsInsideGestures)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    selectSlot(*processor, 1);
    // Changed after B became a copy of A, so this is the one value in which the slots differ, and
    // the switch back has one parameter to write.
    setParameter(*processor, "compThreshold", 3.0f);

    // Attached only now, so the change made above is not counted.
    HostEventCounter events(*processor);
    selectSlot(*processor, 0);
    EXPECT_FLOAT_EQ(plainValue(*processor, "compThreshold"), -18.0f);
    const int threshold = parameterOf(*processor, "compThreshold").getParameterIndex();
    // Comparing whole lists also catches a second notification for the same parameter, or one for
    // a parameter that did not move. The gesture lists have to hold the same single index.
    EXPECT_EQ(events.changedParameters, std::vector<int> { threshold });
    EXPECT_EQ(events.gestureBegins, std::vector<int> { threshold });
    EXPECT_EQ(events.gestureEnds, std::vector<int> { threshold });

    selectSlot(*processor, 1);
    EXPECT_FLOAT_EQ(plainValue(*processor, "compThreshold"), 3.0f);
}

TEST(ABSlots, SelectingTheCurrentSlotNeitherCapturesNorWrites)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    selectSlot(*processor, 1);
    // Taken before limOutput moves, so a capture during the calls below would show up as a
    // difference from it.
    const auto slotB = slotsOf(*processor).getSlot(1);
    setParameter(*processor, "limOutput", 4.0f);

    HostEventCounter events(*processor);
    selectSlot(*processor, 1);
    selectSlot(*processor, 7); // anything above 0 is B

    EXPECT_EQ(slotsOf(*processor).getSlot(1), slotB);
    EXPECT_TRUE(events.changedParameters.empty());
}

TEST(ABSlots, SwitchingNeverTouchesTheInternalBypass)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    // Bypass is 1 when A is left and 0 when the test comes back to it. Had the slot stored it, the
    // return to A would switch it on again.
    setParameter(*processor, "bypass", 1.0f);
    selectSlot(*processor, 1);
    setParameter(*processor, "bypass", 0.0f);
    setParameter(*processor, "deqGain", 5.0f);

    selectSlot(*processor, 0);

    EXPECT_FLOAT_EQ(plainValue(*processor, "bypass"), 0.0f);
    // The gain does return to A's value, so the switch wrote parameters and left out bypass alone.
    EXPECT_FLOAT_EQ(plainValue(*processor, "deqGain"), -1.5f);
}

TEST(ABSlots, CopyMakesBothSlotsTheCurrentSettingsWithoutMovingAnything)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    selectSlot(*processor, 1);
    // Makes B differ from A, which still has 1.2, so that the copy has something to overwrite.
    setParameter(*processor, "deqQ", 4.0f);
    selectSlot(*processor, 0);

    HostEventCounter events(*processor);
    processor->getABState().copy(processor->getValueTreeState());

    EXPECT_EQ(slotsOf(*processor).getCurrent(), 0);
    EXPECT_EQ(slotsOf(*processor).getSlot(1), slotsOf(*processor).getSlot(0));
    EXPECT_TRUE(events.changedParameters.empty());
    // Comes after the check of the events, because a switch may notify the host while a copy must
    // not. The 1.2 shows that B's earlier 4 is gone.
    selectSlot(*processor, 1);
    EXPECT_FLOAT_EQ(plainValue(*processor, "deqQ"), 1.2f);
}

} // namespace keldra::test

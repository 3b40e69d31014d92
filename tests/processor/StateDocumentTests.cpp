// Saved state documents that must never reach the framework's XML reader:
// nested deeper than a host thread's stack allows, or written to make the
// reader loop, recurse without end or read past the text. The walk that finds
// them is held against the reader itself on the documents it can take, and
// the processor meets them on a thread with a host's small stack.

#include "StateTestSupport.h"

#include "processor/StateDocument.h"
#include "processor/XmlNestingScan.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{
std::string savedText(VelmoraKeldraProcessor& processor)
{
    const auto block = saveState(processor);
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

// Elements only, the root counting 1.
int treeDepth(const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max(deepest, treeDepth(*child));
    return deepest + 1;
}

// Runs `work` on a thread with the stack a host may give its threads.
void onSmallStack(size_t stackBytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread {};
    auto* call = new std::function<void()>(work);
    const auto start = [](void* argument) -> void* {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(argument));
        (*owned)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

constexpr size_t hostThreadStack = 256 * 1024;

// Documents a hostile file could hold, each small.
struct HostileDocument
{
    const char* name;
    std::string text;
};

std::vector<HostileDocument> hostileDocuments()
{
    return {
        // A document type whose entity names itself: the reader expands it
        // for ever, from 70 bytes.
        { "self-expanding entity", "<!DOCTYPE x [<!ENTITY a \"x&a;\">]>\n<PARAMETERS uiExpanded=\"&a;\"/>" },
        // A processing instruction and then text: the reader never leaves.
        { "instruction before text", "<PARAMETERS><?x?>y</PARAMETERS>" },
        // An entity reference that begins with '<' is parsed as markup,
        // nested as deep as it says.
        { "entity read as markup", "<PARAMETERS>&" + repeatedText("<x>", 30000) + ";</PARAMETERS>" },
        // A character reference at the end: the reader steps past the text.
        { "character reference at the end", "<PARAMETERS uiExpanded=\"&#x31" },
        // So it does over the bytes an incomplete UTF-8 sequence announces.
        { "incomplete UTF-8 at the end", "<PARAMETERS>\xC3" },
    };
}
} // namespace

TEST(StateDocumentNesting, WalkGivesTheReadersDepthOrRefusesTheText)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    constexpr int limit = keldra::maximumStateNesting;
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<int> nesting;
    };
    const std::vector<Case> cases = {
        // PARAMETERS, AB, SLOT.
        { "a saved state", savedText(*processor), 3 },
        { "one element", "<a/>", 1 },
        { "three deep", "<a><b><c/></b></a>", 3 },
        { "header, comment, instruction", "<?xml version=\"1.0\"?><!-- <x><y> --><?p <z>?><a/>", 1 },
        { "markup in an attribute value", "<a v=\"<b><c><d>\" w='</a>'/>", 1 },
        { "markup in a comment and a CDATA section", "<a><!-- <b><c> --><![CDATA[<b><c>]]></a>", 1 },
        // An unknown entity's name runs to the next ';', past the quote.
        { "entity name across markup", "<a v=\"&x\"><b><c>;\"/>", 1 },
        { "known entities in text", "<a>x &amp; &lt; &#65; &#x42; y</a>", 1 },
        // Any closing tag ends the element being read, whatever its name.
        { "closing tag of another name", "<a><b></x><c/></a>", 2 },
        // A tag that breaks off (no '=' after a name) reads no children.
        { "tag broken off", "<a><b c><d><e/></d></a>", 3 },
        { "at the limit", nestedStateText(limit), limit },
        { "past the limit", nestedStateText(limit + 1), limit + 1 },
        { "far past the limit", nestedStateText(30000), limit + 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keldra::xmlReaderNesting(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size())), limit),
                  c.nesting)
            << c.name;
    for (const auto& hostile : hostileDocuments())
        EXPECT_EQ(keldra::xmlReaderNesting(juce::String::fromUTF8(hostile.text.data(), static_cast<int>(hostile.text.size())),
                                         limit),
                  std::nullopt)
            << hostile.name;
    // Character data with an '&' and no ';' after it: the reader searches
    // the rest of the text again for each '&' that follows.
    EXPECT_EQ(keldra::xmlReaderNesting("<PARAMETERS>" + juce::String(repeatedText("&", 100000)) + "</PARAMETERS>", limit),
              std::nullopt);
}

// Random documents from pieces of markup, the reader's odd corners among
// them: wherever the walk lets the reader in and it builds a tree, the tree
// is exactly as deep as the walk said.
TEST(StateDocumentNesting, WalkFindsTheDepthOfTheTreeTheReaderBuilds)
{
    const char* const pieces[] = { "<a>", "<b x=\"1\">", "<c/>", "</a>", "</", "<a", " x=\"1\"", " y='<c>'", " z=",
                                   ">", "/>", " ", "\n", "text", "&amp;", "&#65;", "&#x41;", "&q", ";", "&", "<!--",
                                   "-->", "<![CDATA[", "]]>", "\"", "'", "=", "<", "< c", "<?p?>", "<?", "?>", "&<b>;" };
    std::mt19937 random(20240611u);
    // Elements and closing tags come up most, so that documents nest.
    std::discrete_distribution<size_t> piece({ 8, 6, 3, 6, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 });
    std::uniform_int_distribution<int> length(1, 60);
    int parsed = 0, nested = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::string text = i % 2 == 0 ? "<PARAMETERS>" : "";
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        // Any closing tag ends the element being read: enough of them end them all.
        text += repeatedText("</a>", 40);
        const juce::String document(text);
        const auto walked = keldra::xmlReaderNesting(document, 40);
        if (! walked || *walked > 40)
            continue;
        if (const auto xml = juce::parseXML(document))
        {
            ++parsed;
            nested += treeDepth(*xml) >= 3 ? 1 : 0;
            ASSERT_EQ(treeDepth(*xml), *walked) << text;
        }
    }
    // The pieces must reach the reader and nest to mean anything.
    EXPECT_GT(parsed, 2000);
    EXPECT_GT(nested, 200);
}

// The processor and the framework's own stack: documents within the limit
// restore on a host's small thread stack, deeper and hostile ones are ignored
// like any unreadable state, and nothing crashes or hangs.
TEST(StateRestoreOnSmallStack, NestedAndHostileDocumentsAreRefusedLikeAnyBadState)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    setParameter(*processor, "compRatio", 3.0f);
    const auto before = saveState(*processor);

    for (const int depth : { 2, 4, keldra::maximumStateNesting, keldra::maximumStateNesting + 1, 1000, 30000 })
    {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        restoreState(*processor, before);
        const auto document = wrappedStateText(nestedStateText(depth));
        onSmallStack(hostThreadStack, [&] { restoreState(*processor, document); });
        if (depth <= keldra::maximumStateNesting)
        {
            EXPECT_FLOAT_EQ(plainValue(*processor, "compRatio"), 7.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ(plainValue(*processor, "compRatio"), 3.0f);
            EXPECT_EQ(saveState(*processor), before) << "a refused document changed the instance";
        }
    }
    for (const auto& hostile : hostileDocuments())
    {
        SCOPED_TRACE(hostile.name);
        restoreState(*processor, before);
        const auto document = wrappedStateText(hostile.text);
        onSmallStack(hostThreadStack, [&] { restoreState(*processor, document); });
        EXPECT_EQ(saveState(*processor), before) << "a refused document changed the instance";
    }
}

TEST(StateDocumentReading, BinaryAndTextFormsAreCheckedAlike)
{
    const auto deep = nestedStateText(1000);
    const auto shallow = nestedStateText(4);
    const auto text = [](const std::string& s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); };
    EXPECT_NE(keldra::parseStateText(text(shallow)), nullptr);
    EXPECT_EQ(keldra::parseStateText(text(deep)), nullptr);
    const auto shallowBlock = wrappedStateText(shallow), deepBlock = wrappedStateText(deep);
    EXPECT_NE(keldra::parseStateBinary(shallowBlock.getData(), static_cast<int>(shallowBlock.getSize())), nullptr);
    EXPECT_EQ(keldra::parseStateBinary(deepBlock.getData(), static_cast<int>(deepBlock.getSize())), nullptr);

    // The stated length cuts the text as the framework cuts it: a deep tail
    // past it is never read.
    auto cut = wrappedStateText(shallow + repeatedText("<x>", 30000));
    const auto shallowLength = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(shallow.size()));
    std::memcpy(static_cast<char*>(cut.getData()) + 4, &shallowLength, 4);
    EXPECT_NE(keldra::parseStateBinary(cut.getData(), static_cast<int>(cut.getSize())), nullptr);
}

} // namespace keldra::test

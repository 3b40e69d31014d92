/*
 * Loads the built bundle through lilv and compares its description with the plug-in's own tables:
 * ports with parameterTable(), presets with what a processor holds after applying them. A fixture
 * test gets a fresh Lv2World, and SetUp ends it before its body when the plug-in is not found, so
 * the bodies use world.plugin() unchecked. The helpers turn lilv's nodes into strings and maps and
 * free what lilv handed them, while nodes from world.uri() stay with the world. Float comparisons
 * are exact, so a number in the bundle must read back as the table's very float. The last test
 * hands the Turtle files to sord_validate instead.
 */
#include "Lv2TestHost.h"

#include "support/ShellCommand.h"

#include "dsp/FactoryPresets.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

// The built bundle as a host reads it through lilv: what each port says, what
// the plug-in claims and needs, the presets a host lists.
namespace keldra::test
{
namespace
{
using vmkd::ParameterKind;

class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(world.plugin(), nullptr) << "no plug-in " << KELDRA_LV2_URI << " in the bundle"; }

    // Null when no port has the symbol. The port belongs to the plug-in, not to the node used for
    // the lookup, so it stays valid after that node is freed and must not be freed by the caller.
    const LilvPort* portWithSymbol(const char* symbol)
    {
        LilvNode* node = lilv_new_string(world.get(), symbol);
        const auto* port = lilv_plugin_get_port_by_symbol(world.plugin(), node);
        lilv_node_free(node);
        return port;
    }

    bool hasProperty(const LilvPort* port, const char* property)
    {
        return lilv_port_has_property(world.plugin(), port, world.uri(property));
    }

    // The text of a literal or of a URI alike, as lilv_node_as_string reads both. A port without
    // the predicate gives an empty string, so a missing value shows up as a failed comparison
    // rather than a crash.
    std::string firstValue(const LilvPort* port, const char* predicate)
    {
        LilvNode* node = lilv_port_get(world.plugin(), port, world.uri(predicate));
        std::string text = node != nullptr ? lilv_node_as_string(node) : "";
        lilv_node_free(node);
        return text;
    }

    // Keyed by value, so two points at the same value collapse into one entry; the size check on a
    // choice's items therefore catches duplicates too. A port without scale points gives an empty
    // map.
    std::map<float, std::string> scalePoints(const LilvPort* port)
    {
        std::map<float, std::string> points;
        LilvScalePoints* all = lilv_port_get_scale_points(world.plugin(), port);
        LILV_FOREACH (scale_points, i, all)
        {
            const auto* point = lilv_scale_points_get(all, i);
            points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
                lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(all);
        return points;
    }

    Lv2World world;
};

// Returns one of two kinds of text: the URI of a standard LV2 unit, or the bare label when
// LV2_UNITS has no match in the table below. "ms" becomes LV2_UNITS__ms, an unlisted label comes
// back as it is, and an empty one stays empty. The caller tells them apart by the leading "http".
std::string unitFor(const vmkd::ParameterInfo& p)
{
    // These two kinds of value text fix the unit themselves, whatever the table's label says.
    const std::string label = p.text == vmkd::ValueText::fill          ? "dB"
                              : p.text == vmkd::ValueText::autoRelease ? "s"
                                                                       : p.label;
    const std::map<std::string, std::string> standard { { "Hz", LV2_UNITS__hz }, { "dB", LV2_UNITS__db },
                                                        { "ms", LV2_UNITS__ms }, { "s", LV2_UNITS__s },
                                                        { "%", LV2_UNITS__pc } };
    const auto found = standard.find(label);
    return found != standard.end() ? found->second : label;
}
} // namespace

// One control input per parameter, in host order, with the table's range,
// default, kind, unit and item texts: what Ardour and jalv build their
// generic controls and automation lanes from.
TEST_F(Lv2Bundle, HasOneControlInputPerParameterWithItsRangeDefaultKindAndUnit)
{
    const auto* plugin = world.plugin();
    for (const auto& p : vmkd::parameterTable())
    {
        SCOPED_TRACE(p.id);
        const auto* port = portWithSymbol(p.id);
        ASSERT_NE(port, nullptr);
        // The parameters take the first port indices, in table order, so a parameter's index can
        // serve as its port's index.
        EXPECT_EQ(lilv_port_get_index(plugin, port), static_cast<uint32_t>(p.index));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.uri(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.uri(LV2_CORE__InputPort)));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), p.name);
        lilv_node_free(name);

        // lilv leaves a pointer null when the bundle does not state that bound. The nodes it does
        // set are the caller's to free.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
        EXPECT_EQ(lilv_node_as_float(min), p.minimum);
        EXPECT_EQ(lilv_node_as_float(max), p.maximum);
        EXPECT_EQ(lilv_node_as_float(def), p.defaultValue);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        const auto points = scalePoints(port);
        switch (p.kind)
        {
            case ParameterKind::boolean:
                EXPECT_TRUE(hasProperty(port, LV2_CORE__toggled));
                EXPECT_TRUE(points.empty());
                break;
            case ParameterKind::choice:
            {
                EXPECT_TRUE(hasProperty(port, LV2_CORE__enumeration));
                EXPECT_TRUE(hasProperty(port, LV2_CORE__integer));
                // A choice without a list of its own is the preset choice: the factory names, then
                // one more item for "Custom". With 12 presets that is 13 items, values 0 to 11 for
                // the names and 12 for "Custom".
                const int items = p.choices != nullptr ? p.numChoices : vmkd::factoryPresetCount + 1;
                ASSERT_EQ(points.size(), static_cast<size_t>(items));
                for (int i = 0; i < items; ++i)
                {
                    const std::string item = p.choices != nullptr         ? p.choices[i]
                                             : i < vmkd::factoryPresetCount ? vmkd::factoryPresetNames[i]
                                                                            : "Custom";
                    // The items sit at the whole numbers from 0. With the count already right, a
                    // point at another value leaves a gap, and at() throws there, which fails the
                    // test.
                    EXPECT_EQ(points.at(static_cast<float>(i)), item);
                }
                break;
            }
            case ParameterKind::floating:
                EXPECT_FALSE(hasProperty(port, LV2_CORE__toggled));
                // Checked both ways: a step of exactly 1 must be marked integer, and any other
                // step must not be.
                EXPECT_EQ(hasProperty(port, LV2_CORE__integer), p.interval == 1.0f);
                // A centre of 0 stands for a linear range; any other value means the range is
                // skewed, which a host is told as logarithmic.
                EXPECT_EQ(hasProperty(port, LV2_PORT_PROPS__logarithmic), p.centre != 0.0f);
                // Searching backwards from position 0 can match only at the start, so this asks
                // whether the unit is a URI.
                if (const auto unit = unitFor(p); unit.rfind("http", 0) == 0)
                {
                    EXPECT_EQ(firstValue(port, LV2_UNITS__unit), unit);
                }
                else if (! unit.empty())
                {
                    // One of the plug-in's own units, which renders the value as it reads.
                    LilvNode* unitNode = lilv_port_get(plugin, port, world.uri(LV2_UNITS__unit));
                    ASSERT_NE(unitNode, nullptr);
                    // The unit is a resource described in the bundle, not a plain string, so its
                    // symbol takes a second lookup with that resource as the subject.
                    LilvNode* symbol = lilv_world_get(world.get(), unitNode, world.uri(LV2_UNITS__symbol), nullptr);
                    ASSERT_NE(symbol, nullptr);
                    EXPECT_EQ(std::string(lilv_node_as_string(symbol)), unit);
                    lilv_node_free(symbol);
                    lilv_node_free(unitNode);
                }
                // Below its lowest step FILL is off, and so is the auto release at 0.
                if (p.text != vmkd::ValueText::number)
                {
                    // Whole maps are compared, so a further scale point, or one away from the
                    // minimum, fails as well.
                    EXPECT_EQ(points, (std::map<float, std::string> { { p.minimum, "OFF" } }));
                }
                break;
        }
    }
}

TEST_F(Lv2Bundle, HasTheHostsBypassTheLatencyReportAndStereoAudioPorts)
{
    const auto* plugin = world.plugin();
    // Beside the parameters: the enabled and latency ports, then two audio inputs and two outputs.
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<uint32_t>(vmkd::parameterCount + 2 + 4));

    // Found by designation, as a host finds it, so the port's symbol plays no part here.
    const auto* enabled = lilv_plugin_get_port_by_designation(plugin, world.uri(LV2_CORE__InputPort),
                                                              world.uri(LV2_CORE__enabled));
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(hasProperty(enabled, LV2_CORE__toggled));
    LilvNode* def = nullptr;
    lilv_port_get_range(plugin, enabled, &def, nullptr, nullptr);
    ASSERT_NE(def, nullptr);
    // In LV2 a value above 0 here means processing, so a host that leaves the port at its default
    // does not start out bypassed.
    EXPECT_EQ(lilv_node_as_float(def), 1.0f);
    lilv_node_free(def);

    EXPECT_TRUE(lilv_plugin_has_latency(plugin));
    const auto* latency = lilv_plugin_get_port_by_designation(plugin, world.uri(LV2_CORE__OutputPort),
                                                              world.uri(LV2_CORE__latency));
    ASSERT_NE(latency, nullptr);
    // lilv finds the latency port by its own route; both routes must lead to the same port.
    EXPECT_EQ(lilv_port_get_index(plugin, latency), lilv_plugin_get_latency_port_index(plugin));

    // Inputs then outputs, left then right, in one stereo group each.
    std::vector<std::string> designations, groups;
    // Walking by index keeps the bundle's port order in both vectors, which is what the
    // comparisons below check.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, i);
        if (! lilv_port_is_a(plugin, port, world.uri(LV2_CORE__AudioPort)))
            continue;
        const bool input = lilv_port_is_a(plugin, port, world.uri(LV2_CORE__InputPort));
        // Left and right have the same designations on both sides, so the prefix is what tells an
        // input from an output.
        designations.push_back(std::string(input ? "in " : "out ") + firstValue(port, LV2_CORE__designation));
        groups.push_back(firstValue(port, LV2_PORT_GROUPS__group));
    }
    EXPECT_EQ(designations,
              (std::vector<std::string> { "in " LV2_PORT_GROUPS__left, "in " LV2_PORT_GROUPS__right,
                                          "out " LV2_PORT_GROUPS__left, "out " LV2_PORT_GROUPS__right }));
    // Stops here on a wrong count, since the lines below index four entries.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], groups[1]);
    EXPECT_EQ(groups[2], groups[3]);
    EXPECT_NE(groups[0], groups[2]);
    // The group was read as text, so it is made a URI node again to ask the world for its type.
    EXPECT_TRUE(lilv_world_ask(world.get(), world.uri(groups[0]), world.uri(LILV_NS_RDF "type"),
                               world.uri(LV2_PORT_GROUPS__StereoGroup)));
}

// A dynamics processor to a host's plug-in list, made by its maker (whose
// e-mail the bundle does not invent), needing nothing a host may lack.
TEST_F(Lv2Bundle, NamesItsClassAndMakerAndRequiresNoFeature)
{
    const auto* plugin = world.plugin();
    const auto* pluginClass = lilv_plugin_get_class(plugin);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(pluginClass)), LV2_CORE__DynamicsPlugin);
    // The label is not the bundle's own: it comes from the LV2 core vocabulary, so this also shows
    // that the search folder's link to it was loaded.
    EXPECT_STREQ(lilv_node_as_string(lilv_plugin_class_get_label(pluginClass)), "Dynamics Plugin");

    // Takes over the node and frees it, so the getters' results can be passed straight in. A
    // missing value reads as an empty string.
    const auto text = [](LilvNode* node) {
        std::string result = node != nullptr ? lilv_node_as_string(node) : "";
        lilv_node_free(node);
        return result;
    };
    EXPECT_EQ(text(lilv_plugin_get_name(plugin)), "Velmora Keldra");
    EXPECT_EQ(text(lilv_plugin_get_author_name(plugin)), "Velmora");
    EXPECT_EQ(text(lilv_plugin_get_author_homepage(plugin)), "https://velmora.example");
    EXPECT_EQ(lilv_plugin_get_author_email(plugin), nullptr);

    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* extensions = lilv_plugin_get_extension_data(plugin);
    EXPECT_TRUE(lilv_nodes_contains(extensions, world.uri(LV2_STATE__interface)));
    lilv_nodes_free(extensions);

    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const auto* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_TRUE(lilv_ui_is_a(ui, world.uri(LV2_UI__X11UI)));
    // The editor and the processor share one binary, so the two URIs must be equal.
    EXPECT_EQ(std::string(lilv_node_as_uri(lilv_ui_get_binary_uri(ui))),
              std::string(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin))));
    lilv_uis_free(uis);
}

// The twelve factory presets in the host's preset menu, each setting the
// preset choice and the values choosing it in the plug-in writes, and
// nothing else.
TEST_F(Lv2Bundle, OffersTheFactoryPresetsWithTheValuesChoosingThemWrites)
{
    LilvNodes* presets = lilv_plugin_get_related(world.plugin(), world.uri(LV2_PRESETS__Preset));
    ASSERT_EQ(lilv_nodes_size(presets), static_cast<size_t>(vmkd::factoryPresetCount));

    std::set<std::string> labels;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* uri = lilv_nodes_get(presets, i);
        // The world knows a preset at first from the bundle's manifest; its values are in the data
        // this loads, and it has to come before the state is read.
        lilv_world_load_resource(world.get(), uri);
        LilvState* state = lilv_state_new_from_world(world.get(), world.urids().mapFeatureData(), uri);
        ASSERT_NE(state, nullptr);
        const std::string label = lilv_state_get_label(state);
        labels.insert(label);

        // The callback is a plain C function pointer and can capture nothing, so the map and the
        // float type's id travel through its user pointer.
        struct Values
        {
            std::map<std::string, float> bySymbol;
            LV2_URID atomFloat;
        } values { {}, world.urids().map(LV2_ATOM__Float) };
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
                auto& collected = *static_cast<Values*>(user);
                // Stays NAN when the value is not a float. NAN equals nothing, itself included, so
                // such a value fails the map comparison below.
                float v = NAN;
                if (type == collected.atomFloat && size == sizeof(float))
                    std::memcpy(&v, value, sizeof(float));
                collected.bySymbol[symbol] = v;
            },
            &values);
        lilv_state_free(state);

        // Stays -1 when the label is no factory name, and the assertion then stops the test before
        // the index reaches applyFactoryPreset.
        int index = -1;
        for (int p = 0; p < vmkd::factoryPresetCount; ++p)
            if (label == vmkd::factoryPresetNames[p])
                index = p;
        ASSERT_GE(index, 0) << label;
        SCOPED_TRACE(label);
        // What choosing the preset in the plug-in itself leaves in the parameters.
        VelmoraKeldraProcessor processor;
        processor.applyFactoryPreset(index);
        std::map<std::string, float> expected { { "preset", static_cast<float>(index) } };
        for (const auto* written : vmkd::presetWriteOrder())
        {
            const auto* parameter = processor.getValueTreeState().getParameter(written->id);
            // The parameter holds its value normalised from 0 to 1, while the port values are in
            // the parameter's own units.
            expected[written->id] = parameter->convertFrom0to1(parameter->getValue());
        }
        // Comparing the maps whole catches a symbol too many as well as one missing or with
        // another value.
        EXPECT_EQ(values.bySymbol, expected);
    }
    lilv_nodes_free(presets);
    // A set drops repeats. As many distinct labels as presets, each found among the factory names,
    // means that no preset is missing or listed twice.
    EXPECT_EQ(labels.size(), static_cast<size_t>(vmkd::factoryPresetCount));
}

// sord_validate, with the schemas of the LV2 vocabularies the bundle uses,
// finds every property it uses defined and in its domain and range.
TEST(Lv2BundleFiles, ValidateAgainstTheLv2Schemas)
{
    namespace fs = std::filesystem;
    // The shell's status is 0 only when it finds the tool. A machine without it skips the test
    // rather than failing it.
    if (std::system("command -v sord_validate > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sord_validate is missing: install sordi (tools/install-deps.sh)";

    // One command line gets the vocabularies first and then the bundle's files, so the bundle's
    // terms are checked against definitions read in the same run.
    std::string command = "sord_validate";
    const char* const vocabularies[] = {
        "atom", "buf-size", "core", "data-access", "dynmanifest", "event", "instance-access", "log", "midi",
        "morph", "options", "parameters", "patch", "port-groups", "port-props", "presets", "resize-port",
        "schemas", "state", "time", "ui", "units", "uri-map", "urid", "worker",
    };
    for (const std::string vocabulary : vocabularies)
        for (const auto& file : fs::directory_iterator(fs::path(KELDRA_LV2_VOCABULARIES) / (vocabulary + ".lv2")))
            if (file.path().extension() == ".ttl")
                command += " '" + file.path().string() + "'";
    for (const auto& file : fs::directory_iterator(KELDRA_LV2_BUNDLE))
        if (file.path().extension() == ".ttl")
            command += " '" + file.path().string() + "'";
    const auto validated = runCommand(command);
    EXPECT_EQ(validated.status, 0) << validated.output;
    // A zero status alone does not pass: the summary must be in the output too.
    EXPECT_NE(validated.output.find("Found 0 errors"), std::string::npos) << validated.output;
}

} // namespace keldra::test
